#include "recovery/backup/readers/qry_phone_photo_videos.h"

#include "common/analysis_stop_flag.h"
#include "common/paths.h"
#include "common/texts.h"
#include "recovery/backup/digests.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/readers/table_rows.h"
#include "recovery/backup/stored_file.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char *videoStyle = "4";
constexpr size_t styleColumn = 0;
constexpr size_t createdColumn = 2;
constexpr size_t rowIdColumn = 6;
constexpr const char *iCloudPicture = ":/Res/UI/Image/img_icloud_photo.png";
constexpr const char *sharedPhotoFolder = "PhotoData/PhotoCloudSharingData/";
constexpr const char *pictureSuffix = ".JPG";
constexpr const char *cameraRollDomain = "CameraRollDomain";
constexpr const char *thumbnailFolder = "Media/PhotoData/Thumbnails/V2/";
constexpr const char *mediaFolder = "Media/";
constexpr std::array thumbnailNames = {"/5003.JPG", "/5005.JPG"};

QString qtext(const std::string &text)
{
    return QString::fromStdString(text);
}

/// The day of a formatted time: what comes before its blank.
QString dayOf(const QString &date)
{
    const int blank = date.indexOf(' ');
    return blank < 0 ? date : date.left(blank);
}

/// The assets in the order of their indexes in `order`, with a header before each day's assets.
std::vector<WaterfallRowItemInfo> groupedByDay(std::vector<WaterfallRowItemInfo> assets,
                                               const std::vector<size_t> &order)
{
    std::vector<WaterfallRowItemInfo> grouped;
    grouped.reserve(assets.size() * 2);
    size_t headerIndex = 0;
    for (const size_t index : order) {
        WaterfallRowItemInfo &asset = assets[index];
        if (grouped.empty() || dayOf(asset.date) != dayOf(grouped[headerIndex].date)) {
            headerIndex = grouped.size();
            WaterfallRowItemInfo header;
            header.date = asset.date;
            grouped.push_back(std::move(header));
        }
        WaterfallRowItemInfo &header = grouped[headerIndex];
        ++header.groupTotal;
        header.groupICloud += asset.iCloud ? 1 : 0;
        grouped.push_back(std::move(asset));
    }
    return grouped;
}

void linkToHeaders(std::vector<WaterfallRowItemInfo> &list)
{
    WaterfallRowItemInfo *header = nullptr;
    for (WaterfallRowItemInfo &entry : list) {
        if (entry.kind == WaterfallRowItemInfo::Header) {
            header = &entry;
            continue;
        }
        entry.header = header;
        if (entry.trashed && header)
            header->groupHasTrashed = true;
    }
}

} // namespace

QryPhonePhotoVideos::QryPhonePhotoVideos(const char *backupFolder)
{
    start(backupFolder);
}

void QryPhonePhotoVideos::clearMediaSelection()
{
    for (auto *list : {&photos, &videos})
        for (WaterfallRowItemInfo &entry : *list)
            entry.checkCount = 0;
}

std::string QryPhonePhotoVideos::storedFileOf(const std::string &relativePath) const
{
    std::string domainPath = std::string(cameraRollDomain) + '-' + relativePath;
    return backupFileId(domainPath);
}

std::string &QryPhonePhotoVideos::backupFileId(std::string &domainPath) const
{
    // The ID is the digest of the whole text, so the first hyphen splits it as well as the one after the domain.
    const size_t hyphen = domainPath.find('-');
    domainPath = hyphen == std::string::npos ? std::string()
                                             : storedFileIn(std::string_view(domainPath).substr(0, hyphen),
                                                            std::string_view(domainPath).substr(hyphen + 1));
    return domainPath;
}

std::string QryPhonePhotoVideos::storedFileIn(std::string_view domain, std::string_view relativePath) const
{
    const std::string fileId = ::backupFileId(domain, relativePath);
    if (m_storedFiles)
        return m_storedFiles->existingPath(fileId);
    std::string path = storedFilePath(backupFolder(), fileId);
    return !path.empty() && fileExists(path) ? path : std::string();
}

std::string QryPhonePhotoVideos::formatVideoDuration(const std::string &seconds)
{
    return clockText(std::strtoll(seconds.c_str(), nullptr, 10), ClockHours::FromAnHour);
}

QString QryPhonePhotoVideos::thumbnailOf(const std::string &directory, const std::string &fileName) const
{
    for (const char *name : thumbnailNames)
        if (std::string path = storedFileOf(thumbnailFolder + directory + '/' + fileName + name); !path.empty())
            return qtext(path);
    return {};
}

void QryPhonePhotoVideos::load()
{
    if (!openBackupFile(readerFiles::photoLibrary))
        return;
    // Assets are made row by row as they are read: a large library would otherwise be held twice, once as text. Only
    // each asset's time and rowid are kept beside it, to order the lists.
    // Time and rowid of each asset, one after the other.
    std::vector<std::string> photoTimes;
    std::vector<std::string> videoTimes;
    const ReaderDatabase::RowCallback addRow = [&](std::vector<std::string> &cells) {
        if (!m_storedFiles)
            // Each asset looks for up to three files: one listing of the folder answers them all.
            m_storedFiles = std::make_unique<const StoredFileSet>(backupFolder());
        auto &times = cells[styleColumn] == videoStyle ? videoTimes : photoTimes;
        times.push_back(cells[createdColumn]);
        times.push_back(cells[rowIdColumn]);
        addAsset(cells);
    };
    for (const char *table : {"ZGENERICASSET", "ZASSET"}) {
        forEachStoreRow(
            table, {"ZPLAYBACKSTYLE", "ZDURATION", "ZDATECREATED", "ZFILENAME", "ZTRASHEDDATE", "ZDIRECTORY", "ROWID"},
            addRow);
        if (m_storedFiles)
            break;
    }
    close();
    const bool anyAsset = m_storedFiles != nullptr;
    // The listing of the folder has answered every asset.
    m_storedFiles.reset();
    if (!anyAsset || analysisStop())
        return;
    // Newest first; assets of one time as the library's index of times gives them. Each list's times go as soon as
    // they have ordered it.
    const auto newestFirst = [](std::vector<WaterfallRowItemInfo> &list, std::vector<std::string> &times) {
        const std::vector<size_t> order = rowOrder(times, 2, {{0, true}, {1, true}});
        times.clear();
        times.shrink_to_fit();
        list = groupedByDay(std::move(list), order);
    };
    newestFirst(photos, photoTimes);
    photoListSize = static_cast<int>(photos.size());
    newestFirst(videos, videoTimes);
    linkToHeaders(photos);
    linkToHeaders(videos);
}

void QryPhonePhotoVideos::addAsset(const std::vector<std::string> &cells)
{
    const auto cell = [&](size_t column) -> const std::string & { return cells[column]; };
    const std::string &directory = cell(5);
    const std::string &fileName = cell(3);
    WaterfallRowItemInfo asset;
    asset.date = qtext(formatAppleTime(cell(2)));
    asset.trashed = cell(4) != "-";
    asset.picture.thumbnailPath = thumbnailOf(directory, fileName);
    // The full-size file may lie in any folder of the library; only an asset without one is taken for iCloud's.
    const QString fullSize = qtext(storedFileOf(mediaFolder + directory + '/' + fileName));
    if (cell(0) != videoStyle) {
        asset.kind = WaterfallRowItemInfo::Photo;
        asset.picture.name = qtext(fileName);
        asset.picture.path = fullSize;
        if (fullSize.isEmpty() && directory.find(sharedPhotoFolder) != std::string::npos) {
            asset.iCloud = true;
            if (asset.picture.thumbnailPath.isEmpty())
                asset.picture.thumbnailPath = iCloudPicture;
            ++photoICloudCount;
        }
        if (asset.picture.path.isEmpty() && !asset.picture.thumbnailPath.isEmpty()) {
            asset.picture.path = asset.picture.thumbnailPath;
            const size_t dot = fileName.rfind('.');
            asset.picture.name = qtext(fileName.substr(0, dot)) + pictureSuffix;
        }
        photos.push_back(std::move(asset));
        ++photoCount;
    } else {
        asset.kind = WaterfallRowItemInfo::Video;
        asset.duration = qtext(formatVideoDuration(cell(1)));
        asset.video.name = qtext(fileName);
        asset.picture.name = qtext(fileName.substr(0, fileName.find('.'))) + pictureSuffix;
        asset.video.path = fullSize;
        if (fullSize.isEmpty()) {
            asset.iCloud = true;
            if (asset.picture.thumbnailPath.isEmpty())
                asset.picture.thumbnailPath = iCloudPicture;
            ++videoICloudCount;
        }
        videos.push_back(std::move(asset));
        ++videoCount;
    }
}
