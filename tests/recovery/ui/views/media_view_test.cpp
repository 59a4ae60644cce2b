#include "recovery/backup/category_reader_factory.h"
#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/ui/views/media/photos_dialog.h"
#include "recovery/ui/views/media/push_label.h"
#include "recovery/ui/views/media/video_dialog.h"
#include "recovery/ui/views/media/waterfall_item_widget.h"
#include "recovery/ui/views/media/waterfall_list.h"
#include "recovery/ui/views/media/waterfall_model.h"
#include "tests/recovery/backup/fixture/backup_fixture.h"
#include "tests/recovery/ui/views/view_test_support.h"
#include "tests/support/checked_build.h"
#include "tests/support/pictures.h"
#include "tests/support/process_memory.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"
#include "uikit/file_dialog.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr const char *assetColumns =
    "(Z_PK INTEGER PRIMARY KEY, ZPLAYBACKSTYLE INTEGER, ZDURATION FLOAT, ZDATECREATED TIMESTAMP, ZFILENAME VARCHAR, "
    "ZTRASHEDDATE TIMESTAMP, ZDIRECTORY VARCHAR);";
// 2021-05-02 at UTC+8.
constexpr long long may2 = 641577600;
constexpr int firstDayPhotos = 15;

std::string pngBytes(QColor colour)
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

/// A camera roll of three days: 15 photos with their files (one of them in the trash), then a day with an iCloud
/// photo beside a stored one, then a day with one video. The photos' thumbnails are those bytes when there are any.
std::shared_ptr<QryPhonePhotoVideos> cameraRoll(BackupFixture &backup, const std::string &thumbnail = {})
{
    std::string rows;
    int key = 1;
    const auto add = [&](long long time, const std::string &name, const char *trashed, const char *directory,
                         int style = 1) {
        rows += (rows.empty() ? "" : ",") + std::string("(") + std::to_string(key++) + ", " + std::to_string(style) +
                ", 5, " + std::to_string(time) + ", '" + name + "', " + trashed + ", '" + directory + "')";
    };
    for (int i = 0; i < firstDayPhotos; ++i) {
        const std::string name = "IMG_" + std::to_string(1000 + i) + ".JPG";
        add(may2 + 3000 - i, name, i == 3 ? "660000000" : "NULL", "DCIM/100APPLE");
        backup.addFile(cameraRollDomain, "Media/DCIM/100APPLE/" + name, "photo " + std::to_string(i));
        backup.addFile(cameraRollDomain, "Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/" + name + "/5003.JPG",
                       thumbnail.empty() ? pngBytes(QColor::fromHsv(i * 20, 200, 220)) : thumbnail);
    }
    add(may2 - 86400, "S.JPG", "NULL", "PhotoData/PhotoCloudSharingData/x/y");
    add(may2 - 86400 - 10, "IMG_2000.JPG", "NULL", "DCIM/100APPLE");
    backup.addFile(cameraRollDomain, "Media/DCIM/100APPLE/IMG_2000.JPG", "photo of day two");
    add(may2 - 2 * 86400, "MOV_1.MOV", "NULL", "DCIM/100APPLE", 4);
    backup.addFile(cameraRollDomain, "Media/DCIM/100APPLE/MOV_1.MOV", "movie");
    backup.addDatabase(cameraRollDomain, photoLibraryPath,
                       "CREATE TABLE ZGENERICASSET " + std::string(assetColumns) + "INSERT INTO ZGENERICASSET VALUES" +
                           rows);
    return std::shared_ptr<QryPhonePhotoVideos>(
        static_cast<QryPhonePhotoVideos *>(createCategoryReader(Recovery::Photos, backup.folder().c_str(), false)),
        [](QryPhonePhotoVideos *reader) { deleteCategoryReader(Recovery::Photos, reader); });
}

std::vector<PushLabel *> tiles(QWidget &view)
{
    std::vector<PushLabel *> shown;
    for (PushLabel *tile : view.findChildren<PushLabel *>()) {
        if (tile->isVisibleTo(&view))
            shown.push_back(tile);
    }
    return shown;
}

void showPage(MediaView &view, std::shared_ptr<QryPhonePhotoVideos> reader)
{
    view.setReader(std::move(reader));
    view.resize(800, 668);
    view.showView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
}

QString countText(MediaView &view)
{
    return child<QLabel>(&view, "lblSelected")->text();
}

} // namespace

TEST(ThumbnailWall, ColumnsFillTheWidthCentred)
{
    struct Case {
        int width, columns, cell, left;
    };
    for (const Case c : {Case{800, 7, 102, 19}, Case{860, 8, 96, 18}, Case{1000, 9, 100, 18}, Case{1366, 12, 103, 21},
                         Case{1920, 18, 97, 19}}) {
        WaterfallLayout layout;
        EXPECT_EQ(WaterfallModel::computeColumns(c.width, layout), c.columns) << c.width;
        EXPECT_EQ(layout.cell, c.cell) << c.width;
        EXPECT_EQ(layout.left, c.left) << c.width;
    }
}

TEST(PhotosView, TilesDayBoxesAndTheCountAgreeAndOnlyStoredPhotosExport)
{
    BackupFixture backup;
    PhotosDialog view;
    const auto reader = cameraRoll(backup);
    showPage(view, reader);
    auto *list = child<WaterfallList>(&view, "lstPhotos");
    const std::vector<WaterfallRow> &rows = list->waterfallModel()->rows();
    // The first day at 7 columns: its header, then rows of 7, 7 and 1.
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[1].indexes.size(), 7u);
    EXPECT_EQ(rows[3].indexes.size(), 1u);
    EXPECT_EQ(countText(view), "(0/17)");
    ASSERT_EQ(tiles(view).size(), 17u);
    EXPECT_TRUE(tiles(view)[3]->styleSheet().contains("255, 137, 87"));
    saveScreenshot(&view, "photos");

    // A tile, then its day's box, then the page's box.
    click(tiles(view)[0]);
    EXPECT_EQ(countText(view), "(1/17)");
    auto dayBoxes = view.findChildren<QCheckBox *>(QString());
    QCheckBox *firstDay = nullptr;
    for (QCheckBox *box : dayBoxes) {
        if (box->text() == "2021-05-02")
            firstDay = box;
    }
    ASSERT_NE(firstDay, nullptr);
    EXPECT_EQ(firstDay->checkState(), Qt::PartiallyChecked);
    firstDay->click();
    EXPECT_EQ(firstDay->checkState(), Qt::Checked);
    EXPECT_EQ(countText(view), "(15/17)");
    EXPECT_TRUE(tiles(view)[14]->isTicked());

    child<QCheckBox>(&view, "ckBoxSlctAll")->click();
    EXPECT_EQ(countText(view), "(0/17)");
    child<QCheckBox>(&view, "ckBoxSlctAll")->click();
    // The iCloud photo cannot be ticked: the box stays partial and says so.
    EXPECT_EQ(countText(view), "(16/17)");
    EXPECT_EQ(child<QCheckBox>(&view, "ckBoxSlctAll")->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(child<QWidget>(view.window(), "wdgPhoto")->isVisible());
    saveScreenshot(&view, "photos_ticked");

    // A new layout keeps the ticks.
    view.resize(1000, 668);
    EXPECT_TRUE(waitUntil([&] { return list->waterfallModel()->layout().cell == 100 && !tiles(view).empty(); }));
    EXPECT_EQ(countText(view), "(16/17)");
    for (PushLabel *tile : tiles(view))
        EXPECT_NE(tile->isTicked(), tile == tiles(view)[15]) << "the iCloud tile is the 16th";
    // Whatever ticked an iCloud photo, the export leaves it out: it has no file in the backup.
    for (WaterfallRowItemInfo &record : reader->photos)
        if (record.iCloud)
            record.checkCount = 1;

    TempFolder out;
    const ExportResultPage page = exportInto(view, out.qpath("chosen"));
    EXPECT_EQ(page.succeeded, "16 items recovered!");
    const QString folder = out.qpath("chosen") + "/Lumeno_Recover/Photos";
    const auto files = filesBelow(folder);
    ASSERT_EQ(files.size(), 16u);
    EXPECT_EQ(files.at("IMG_1000.JPG"), "photo 0");
    EXPECT_EQ(files.at("IMG_2000.JPG"), "photo of day two");
    EXPECT_EQ(QFileInfo(folder + "/IMG_1000.JPG").lastModified(), QDateTime(QDate(2021, 5, 2), QTime(0, 50)));

    view.reset();
    EXPECT_FALSE(view.isLoaded());
    EXPECT_EQ(view.selectedCount(), 0);
}

TEST(PhotosView, TheLogNamesAMissingFileAndGivesAFailedCopyItsReasonAlone)
{
    BackupFixture backup;
    PhotosDialog view;
    const auto reader = cameraRoll(backup);
    showPage(view, reader);
    child<QCheckBox>(&view, "ckBoxSlctAll")->click();
    for (const WaterfallRowItemInfo &record : reader->photos) {
        if (record.picture.name == "IMG_1000.JPG")
            writeFile(record.picture.path.toStdString(), std::string(4096, 'x'));
        if (record.picture.name == "IMG_1001.JPG")
            QFile::remove(record.picture.path);
    }

    TempFolder out;
    ExportResultPage page;
    {
        // The large copy fails after it began, as on a full disk; the other photos and the log still fit.
        const FileSizeLimit limit(1024);
        page = exportInto(view, out.qpath("chosen"));
    }
    EXPECT_EQ(page.succeeded, "14 items recovered!");
    EXPECT_EQ(page.failed, "2 items could not be recovered!");
    const QStringList logs = QDir(page.logFolder).entryList({"*log.txt"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(readFile((page.logFolder + logs.first()).toStdString()),
              "Photos：\nFile too large\nIMG_1001.JPG：The file does not exist\n");
}

TEST(PhotosView, BothPagesShareOneReaderThatOutlivesTheFirstReset)
{
    BackupFixture backup;
    std::shared_ptr<QryPhonePhotoVideos> reader = cameraRoll(backup);
    std::weak_ptr<QryPhonePhotoVideos> watched = reader;
    PhotosDialog photos;
    VideoDialog videos;
    QSignalSpy photoCount(&photos, &MediaView::loadingFinished);
    showPage(photos, reader);
    showPage(videos, reader);
    reader.reset();
    EXPECT_EQ(photoCount.first().at(1).toInt(), 17);
    EXPECT_EQ(videos.mediaCount(), 1);
    ASSERT_EQ(tiles(videos).size(), 1u);
    click(tiles(videos)[0]);
    EXPECT_EQ(countText(videos), "(1/1)");
    saveScreenshot(&videos, "videos");

    TempFolder out;
    EXPECT_EQ(exportInto(videos, out.qpath("chosen")).succeeded, "1 items recovered!");
    EXPECT_EQ(filesBelow(out.qpath("chosen") + "/Lumeno_Recover/Videos").at("MOV_1.MOV"), "movie");

    photos.reset();
    EXPECT_FALSE(watched.expired());
    videos.reset();
    EXPECT_TRUE(watched.expired());
}

TEST(PhotosView, ASecondPressWhileAnExportRunsStartsNothing)
{
    const TimeLimit limit(std::chrono::seconds(10));
    BackupFixture backup;
    VideoDialog view;
    showPage(view, cameraRoll(backup));
    click(tiles(view)[0]);
    TempFolder out;
    int resultPages = 0;
    const ExportResultPage page = exportInto(view, out.qpath("chosen"), [&] {
        if (++resultPages > 1)
            return;
        FileDialog::setNextAnswer(out.qpath("chosen"));
        child<QPushButton>(&view, "btnExport")->click();
    });
    EXPECT_EQ(resultPages, 1);
    EXPECT_EQ(page.succeeded, "1 items recovered!");
    EXPECT_EQ(filesBelow(out.qpath("chosen")).size(), 1u);
}

TEST(PhotosView, ThumbnailsThatDeclareAHugeSizeAskForLittleMemory)
{
    // Fifteen thumbnails that each declare 20000 x 20000 pixels in a megabyte: placeholders, not gigabytes.
    BackupFixture backup;
    const auto reader = cameraRoll(backup, hugePng(20000));
    const long before = residentMegabytes();
    resetPeakMemory();
    {
        PhotosDialog view;
        showPage(view, reader);
        EXPECT_TRUE(waitUntil([&] { return tiles(view).size() == 17u; }));
    }
    const long grown = peakMegabytes() - before;
    std::printf("memory %ld MB before, at most %ld MB more\n", before, grown);
    EXPECT_LT(grown, 300 + checkedBuildHeldBackMegabytes);
}
