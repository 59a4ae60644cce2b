#pragma once

// The camera roll of a backup: photos and videos in day groups.

#include "recovery/backup/sqlite3_reader.h"
#include "recovery/backup/stored_file_set.h"

#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPixmap;
class WaterfallRow;

/// A file of an asset as the photo wall names and finds it.
struct MediaFileInfo {
    QString name;
    /// A stored thumbnail in the backup, or the built-in picture of an asset kept only in iCloud.
    QString thumbnailPath;
    /// The stored full-size file.
    QString path;
};

/// One entry of the photo or the video list: a day header, or an asset under the header before it.
struct WaterfallRowItemInfo {
    enum Kind { Header = 0, Photo = 1, Video = 2 };

    int kind = Header;
    /// The asset lies in the phone's trash: the deleted mark of photos and videos.
    bool trashed = false;
    /// On a header: some asset of its day is trashed.
    bool groupHasTrashed = false;
    /// The asset is shared through iCloud and has no full-size file in the backup.
    bool iCloud = false;
    /// The wall's row that shows the entry; set by the view.
    WaterfallRow *row = nullptr;
    /// A photo's own files; a video's thumbnail.
    MediaFileInfo picture;
    /// The loaded thumbnail; set by the view.
    QPixmap *pixmap = nullptr;
    /// An asset's selection (0 or 1); on a header, the number of its selected assets.
    int checkCount = 0;
    /// On an asset, the header of its day in the same list.
    WaterfallRowItemInfo *header = nullptr;
    /// A video's own file.
    MediaFileInfo video;
    QString duration;
    /// The creation time; on a header, that of its day's first asset.
    QString date;
    int groupTotal = 0;
    int groupICloud = 0;

    /// A header's count moves by one asset of its day ticked or unticked.
    void addChecked(bool checked) { checkCount += checked ? 1 : -1; }
    void setCheckedCount(int count) { checkCount = count; }
};

/// Reads the camera roll's photos and videos, newest first, each list split into days led by a header. An asset in the
/// phone's trash is marked, not left out. The lists never change size after loading, so `header` stays valid.
class QryPhonePhotoVideos final : public CategoryReader
{
public:
    explicit QryPhonePhotoVideos(const char *backupFolder);

    // The views read the two lists; there are no records by index.
    [[nodiscard]] RecordHead *record(int) override { return nullptr; }
    [[nodiscard]] int recordCount() const override { return 0; }
    [[nodiscard]] int existingCount() const override { return 0; }
    [[nodiscard]] int deletedCount() const override { return 0; }
    void clearSelection() override {}

    /// Clears `checkCount` of every entry of both lists.
    void clearMediaSelection();

    /// The stored file of a camera-roll path when the backup holds it; else empty.
    [[nodiscard]] std::string storedFileOf(const std::string &relativePath) const;
    /// Replaces a backup domain, a hyphen and a relative path by the stored file's path, or by the empty text when the
    /// backup does not hold that file.
    std::string &backupFileId(std::string &domainPath) const;

    /// Seconds as "mm:ss", or "hh:mm:ss" from an hour on.
    [[nodiscard]] static std::string formatVideoDuration(const std::string &seconds);

    std::vector<WaterfallRowItemInfo> photos;
    std::vector<WaterfallRowItemInfo> videos;
    /// The entries of each list, day headers included.
    [[nodiscard]] int photoRecordCount() const { return static_cast<int>(photos.size()); }
    [[nodiscard]] int videoRecordCount() const { return static_cast<int>(videos.size()); }
    int photoListSize = 0;
    int photoCount = 0;
    int photoICloudCount = 0;
    int videoCount = 0;
    int videoICloudCount = 0;

    [[nodiscard]] int iCloudPhotoCount() const { return photoICloudCount; }
    [[nodiscard]] int iCloudVideoCount() const { return videoICloudCount; }

private:
    void load() override;
    /// Adds the asset of one row of the asset table.
    void addAsset(const std::vector<std::string> &cells);
    [[nodiscard]] std::string storedFileIn(std::string_view domain, std::string_view relativePath) const;
    [[nodiscard]] QString thumbnailOf(const std::string &directory, const std::string &fileName) const;

    /// The folder's files while the assets are read.
    std::unique_ptr<const StoredFileSet> m_storedFiles;
};
