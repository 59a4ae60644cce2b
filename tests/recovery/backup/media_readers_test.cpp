#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/backup/readers/voice_memo.h"
#include "tests/recovery/backup/fixture/backup_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr const char *assetColumns =
    "(Z_PK INTEGER PRIMARY KEY, ZPLAYBACKSTYLE INTEGER, ZDURATION FLOAT, ZDATECREATED TIMESTAMP, ZFILENAME VARCHAR, "
    "ZTRASHEDDATE TIMESTAMP, ZDIRECTORY VARCHAR);";
constexpr const char *iCloudPicture = ":/Res/UI/Image/img_icloud_photo.png";
constexpr const char *recordingTable = "CREATE TABLE ZCLOUDRECORDING (Z_PK INTEGER PRIMARY KEY, ZDATE TIMESTAMP, "
                                       "ZDURATION FLOAT, ZCUSTOMLABEL VARCHAR, ZPATH VARCHAR);";

// 2021-05-02 and 2021-05-01 at UTC+8.
constexpr long long may2 = 641577600;
constexpr long long may1 = may2 - 86400;

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

std::string thumbnail(const std::string &directory, const std::string &name, const char *size = "5003")
{
    return "Media/PhotoData/Thumbnails/V2/" + directory + "/" + name + "/" + size + ".JPG";
}

} // namespace

TEST(QryPhonePhotoVideos, SortsAssetsIntoDaysAndFindsTheirFiles)
{
    BackupFixture backup;
    const auto at = [](long long seconds) { return std::to_string(seconds); };
    backup.addDatabase(cameraRollDomain, photoLibraryPath,
                       "CREATE TABLE ZGENERICASSET " + std::string(assetColumns) +
                           "INSERT INTO ZGENERICASSET VALUES"
                           "(1, 1, 0, " +
                           at(may2 + 300) +
                           ", 'IMG_0001.HEIC', NULL, 'DCIM/100APPLE'),"
                           "(2, 1, 0, " +
                           at(may2 + 200) +
                           ", 'IMG_0002.JPG', 660000000, 'DCIM/100APPLE'),"
                           "(3, 1, 0, " +
                           at(may2 + 100) +
                           ", 'a.b.png', NULL, 'PhotoData/CPLAssets/group1'),"
                           "(4, 1, 0, " +
                           at(may1) +
                           ", 'S.JPG', NULL, 'PhotoData/PhotoCloudSharingData/x/y'),"
                           "(5, 4, 65.5, " +
                           at(may2) +
                           ", 'a.b.mov', NULL, 'DCIM/100APPLE'),"
                           "(6, 4, 3600.0, " +
                           at(may1) + ", 'C.MOV', NULL, 'PhotoData/CPLAssets/group2')");
    const std::string thumb1 = backup.addFile(cameraRollDomain, thumbnail("DCIM/100APPLE", "IMG_0001.HEIC"), "t");
    const std::string full2 = backup.addFile(cameraRollDomain, "Media/DCIM/100APPLE/IMG_0002.JPG", "f");
    const std::string thumb2 =
        backup.addFile(cameraRollDomain, thumbnail("DCIM/100APPLE", "IMG_0002.JPG", "5005"), "t");
    const std::string full3 = backup.addFile(cameraRollDomain, "Media/PhotoData/CPLAssets/group1/a.b.png", "f");
    const std::string movie = backup.addFile(cameraRollDomain, "Media/DCIM/100APPLE/a.b.mov", "m");

    const QryPhonePhotoVideos media(backup.folder().c_str());
    EXPECT_EQ(media.status(), 0);
    EXPECT_EQ(media.recordCount(), 0);
    EXPECT_EQ(media.photoCount, 4);
    EXPECT_EQ(media.photoICloudCount, 1);
    EXPECT_EQ(media.videoCount, 2);
    EXPECT_EQ(media.videoICloudCount, 1);
    std::string stored = "CameraRollDomain-Media/DCIM/100APPLE/IMG_0002.JPG";
    EXPECT_EQ(media.backupFileId(stored), full2);
    std::string absent = "CameraRollDomain-Media/DCIM/100APPLE/IMG_0001.HEIC";
    EXPECT_EQ(media.backupFileId(absent), "");

    const auto &photos = media.photos;
    ASSERT_EQ(photos.size(), 6u);
    EXPECT_EQ(media.photoListSize, 6);
    EXPECT_EQ(photos[0].kind, WaterfallRowItemInfo::Header);
    EXPECT_EQ(photos[0].groupTotal, 3);
    EXPECT_TRUE(photos[0].groupHasTrashed);
    EXPECT_EQ(photos[0].date, "2021-05-02 00:05:00");
    EXPECT_EQ(photos[1].picture.name, "IMG_0001.JPG");
    EXPECT_EQ(photos[1].picture.path, q(thumb1));
    EXPECT_EQ(photos[2].picture.name, "IMG_0002.JPG");
    EXPECT_EQ(photos[2].picture.path, q(full2));
    EXPECT_EQ(photos[2].picture.thumbnailPath, q(thumb2));
    EXPECT_TRUE(photos[2].trashed);
    EXPECT_EQ(photos[3].picture.path, q(full3));
    EXPECT_FALSE(photos[3].iCloud);
    for (int index : {1, 2, 3})
        EXPECT_EQ(photos[index].header, &photos[0]);
    EXPECT_EQ(photos[4].kind, WaterfallRowItemInfo::Header);
    EXPECT_EQ(photos[4].groupTotal, 1);
    EXPECT_EQ(photos[4].groupICloud, 1);
    EXPECT_FALSE(photos[4].groupHasTrashed);
    EXPECT_TRUE(photos[5].iCloud);
    EXPECT_EQ(photos[5].picture.thumbnailPath, iCloudPicture);
    EXPECT_EQ(photos[5].header, &photos[4]);

    const auto &videos = media.videos;
    ASSERT_EQ(videos.size(), 4u);
    EXPECT_EQ(videos[1].video.name, "a.b.mov");
    EXPECT_EQ(videos[1].picture.name, "a.JPG");
    EXPECT_EQ(videos[1].video.path, q(movie));
    EXPECT_EQ(videos[1].duration, "01:05");
    EXPECT_FALSE(videos[1].iCloud);
    EXPECT_TRUE(videos[3].iCloud);
    EXPECT_EQ(videos[3].picture.thumbnailPath, iCloudPicture);
    EXPECT_EQ(videos[3].video.path, "");
    EXPECT_EQ(videos[3].duration, "01:00:00");
}

TEST(QryPhonePhotoVideos, ReadsTheOlderAssetTable)
{
    BackupFixture backup;
    backup.addDatabase(cameraRollDomain, photoLibraryPath,
                       "CREATE TABLE ZASSET " + std::string(assetColumns) +
                           "INSERT INTO ZASSET VALUES (1, 1, 0, 1, 'A.JPG', NULL, 'DCIM/100APPLE')");
    const QryPhonePhotoVideos media(backup.folder().c_str());
    EXPECT_EQ(media.photoCount, 1);
    EXPECT_EQ(media.photos.size(), 2u);
    EXPECT_TRUE(media.videos.empty());

    const std::pair<const char *, const char *> durations[] = {
        {"5.0", "00:05"}, {"59.9", "00:59"}, {"60.0", "01:00"}, {"3600.0", "01:00:00"}, {"36000.0", "10:00:00"}};
    for (const auto &[seconds, text] : durations)
        EXPECT_EQ(QryPhonePhotoVideos::formatVideoDuration(seconds), text) << seconds;
}

TEST(VoiceMemo, ReadsRecordingsWithTheirWholeFileNames)
{
    BackupFixture backup;
    backup.addDatabase(mediaDomain, recordingsPath, recordingTable);
    backup.addDatabase(mediaDomain, olderRecordingsPath,
                       std::string(recordingTable) +
                           "INSERT INTO ZCLOUDRECORDING VALUES (1, 600000000, 12.3, 'Talk', 'Recordings/1.m4a'),"
                           "(2, 600000100, 3725.0, NULL, 'x/gone.m4a'), (3, 1, 59.9, 'Empty name', ''),"
                           "(4, 0, 1.0, 'Escaping', 'evil.m4a')");
    backup.executeOnManifest(
        "INSERT INTO Files VALUES ('../../x', 'MediaDomain', 'Media/Recordings/evil.m4a', 1, NULL)");
    const std::string one = backup.addFile(mediaDomain, "Media/Recordings/1.m4a", std::string(2048, 'a'));
    backup.addFile(mediaDomain, "Media/Recordings/11.m4a", "b");

    const VoiceMemo memos(backup.folder().c_str());
    EXPECT_EQ(memos.status(), 0);
    ASSERT_EQ(memos.existingCount(), 4);
    const auto &records = memos.records();
    EXPECT_EQ(records[0].label, "-");
    EXPECT_EQ(records[0].duration, "01:02:05");
    EXPECT_EQ(records[0].path, "");
    EXPECT_EQ(records[0].size, "");
    EXPECT_EQ(records[1].label, "Talk");
    EXPECT_EQ(records[1].date, "2020-01-06 18:40:00");
    EXPECT_EQ(records[1].duration, "00:00:13");
    EXPECT_EQ(records[1].path, one);
    EXPECT_EQ(records[1].size, "2.00KB");
    EXPECT_EQ(records[2].duration, "00:01:00");
    EXPECT_EQ(records[2].path, "");
    EXPECT_EQ(records[3].label, "Escaping");
    EXPECT_EQ(records[3].path, "");
}

TEST(VoiceMemo, WritesSizesAndLengthsAsTheViewShowsThem)
{
    TempFolder folder;
    const std::pair<size_t, const char *> sizes[] = {
        {0, "0.00KB"}, {500, "500.00Byte"}, {2048, "2.00KB"}, {1572864, "1.50MB"}};
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(VoiceMemo::fileSizeText(folder.write("f" + std::to_string(bytes), std::string(bytes, 'x'))), text);
    EXPECT_EQ(VoiceMemo::fileSizeText(folder.path("missing")), "");
    EXPECT_EQ(VoiceMemo::fileSizeText(folder.path()), "");

    const std::pair<const char *, const char *> durations[] = {
        {"12.0", "00:00:12"},   {"12.3", "00:00:13"}, {"59.9", "00:01:00"},
        {"3725.0", "01:02:05"}, {"-", "00:00:00"},    {"99999999999999999999.5", "2562047788015215:30:07"}};
    for (const auto &[seconds, text] : durations)
        EXPECT_EQ(VoiceMemo::formatDuration(seconds), text) << seconds;
}
