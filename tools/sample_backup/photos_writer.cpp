#include "tools/sample_backup/photos_writer.h"

#include "tools/sample_backup/backup_writer.h"
#include "tools/sample_backup/media_files.h"
#include "tools/sample_backup/property_lists.h"
#include "tools/sample_backup/sample_database.h"
#include "tools/sample_backup/sample_random.h"

#include <array>
#include <cstdio>
#include <map>
#include <string_view>

namespace {

constexpr std::string_view domain = "CameraRollDomain";

constexpr const char *schema = R"sql(
CREATE TABLE ZASSET ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCOMPLETE INTEGER, ZFAVORITE INTEGER, ZHIDDEN INTEGER, ZKIND INTEGER, ZKINDSUBTYPE INTEGER, ZPLAYBACKSTYLE INTEGER, ZSAVEDASSETTYPE INTEGER, ZTRASHEDSTATE INTEGER, ZHEIGHT INTEGER, ZWIDTH INTEGER, ZADDEDDATE TIMESTAMP, ZDATECREATED TIMESTAMP, ZDURATION FLOAT, ZMODIFICATIONDATE TIMESTAMP, ZTRASHEDDATE TIMESTAMP, ZLATITUDE FLOAT, ZLONGITUDE FLOAT, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR, ZORIGINALCOLORSPACE VARCHAR, ZUNIFORMTYPEIDENTIFIER VARCHAR, ZUUID VARCHAR, ZCLOUDASSETGUID VARCHAR );
CREATE INDEX ZASSET_ZDATECREATED_INDEX ON ZASSET (ZDATECREATED);
CREATE INDEX ZASSET_ZTRASHEDSTATE_INDEX ON ZASSET (ZTRASHEDSTATE);
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
)sql";

constexpr int assetEntity = 3;
enum Kind { photoKind = 0, videoKind = 1 };
enum PlaybackStyle { imageStyle = 1, videoStyle = 4 };
// Stored pictures repeat after this many, so that large samples are mostly hard links.
constexpr std::uint32_t pictureVariants = 64;

/// Where an asset lies and what of it the backup holds.
enum class Placement {
    CameraRoll,       ///< DCIM, with its full-size file and large thumbnail.
    NotDownloaded,    ///< DCIM, a HEIC picture whose full-size file the backup lacks.
    Screenshot,       ///< DCIM, a PNG with only the small thumbnail.
    CloudLibrary,     ///< The iCloud library's own folders, full-size file included.
    SharedAlbum,      ///< A shared album: neither a full-size file nor a thumbnail.
    CloudLibraryOnly, ///< The iCloud library's folders, only a thumbnail (videos).
};

constexpr std::array<Placement, 10> photoPlacements = {
    Placement::CameraRoll, Placement::CameraRoll,   Placement::NotDownloaded, Placement::CameraRoll,
    Placement::Screenshot, Placement::CloudLibrary, Placement::CameraRoll,    Placement::SharedAlbum,
    Placement::CameraRoll, Placement::CloudLibrary};
constexpr std::array<Placement, 3> videoPlacements = {Placement::CameraRoll, Placement::CloudLibraryOnly,
                                                      Placement::CameraRoll};

std::string fourDigits(int number)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04d", number % 10000);
    return text;
}

class LibraryFill
{
public:
    LibraryFill(BackupWriter &backup, SampleDatabase &db)
        : m_backup(backup),
          m_asset(db, "INSERT INTO ZASSET (Z_ENT, Z_OPT, ZCOMPLETE, ZFAVORITE, ZHIDDEN, ZKIND, ZKINDSUBTYPE, "
                      "ZPLAYBACKSTYLE, ZSAVEDASSETTYPE, ZTRASHEDSTATE, ZHEIGHT, ZWIDTH, ZADDEDDATE, ZDATECREATED, "
                      "ZDURATION, ZMODIFICATIONDATE, ZTRASHEDDATE, ZDIRECTORY, ZFILENAME, ZUNIFORMTYPEIDENTIFIER, "
                      "ZUUID) VALUES (?, 1, 1, 0, 0, ?, 0, ?, 3, ?, 3024, 4032, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
    {
    }

    SampleMedia add(int index, SampleMediaKind kind, Placement placement, std::int64_t created, bool trashed,
                    double duration)
    {
        const bool video = kind == SampleMediaKind::Video;
        const std::string uuid = BackupWriter::uuidFor("asset " + std::to_string(index));
        SampleMedia media{kind, {}, {}, created, trashed, video ? duration : 0.0, {}, {}};
        const std::string number = fourDigits(index + 1);
        const char *extension = video ? (index % 2 ? ".MP4" : ".MOV") : ".JPG";
        std::string typeIdentifier = video ? "com.apple.quicktime-movie" : "public.jpeg";
        switch (placement) {
        case Placement::CameraRoll:
        case Placement::NotDownloaded:
        case Placement::Screenshot:
            media.directory = "DCIM/" + std::to_string(100 + index / 1000) + "APPLE";
            media.fileName = "IMG_" + number + extension;
            if (placement == Placement::NotDownloaded) {
                media.fileName = "IMG_" + number + ".HEIC";
                typeIdentifier = "public.heic";
            } else if (placement == Placement::Screenshot) {
                media.fileName = "IMG_" + number + ".PNG";
                typeIdentifier = "public.png";
            }
            break;
        case Placement::CloudLibrary:
        case Placement::CloudLibraryOnly:
            media.directory = "PhotoData/CPLAssets/group" + std::to_string(index % 400);
            media.fileName = uuid + extension;
            break;
        case Placement::SharedAlbum:
            media.directory = "PhotoData/PhotoCloudSharingData/" + BackupWriter::uuidFor("sharing") + "/" +
                              BackupWriter::uuidFor("album") + "/100CLOUD";
            media.fileName = "IMG_" + number + ".JPG";
            break;
        }

        const std::uint32_t variant = static_cast<std::uint32_t>(index) % pictureVariants;
        const std::string thumbnailFolder = "Media/PhotoData/Thumbnails/V2/" + media.directory + "/" + media.fileName;
        if (placement == Placement::Screenshot)
            media.thumbnailId =
                m_backup.addFile(domain, thumbnailFolder + "/5005.JPG", stock(StockFile::SmallThumbnail, variant));
        else if (placement != Placement::SharedAlbum)
            media.thumbnailId =
                m_backup.addFile(domain, thumbnailFolder + "/5003.JPG", stock(StockFile::Thumbnail, variant));
        if (placement == Placement::CameraRoll || placement == Placement::CloudLibrary ||
            placement == Placement::Screenshot) {
            const StockFile file = video                                ? StockFile::Movie
                                   : placement == Placement::Screenshot ? StockFile::Screenshot
                                                                        : StockFile::Picture;
            media.fileId =
                m_backup.addFile(domain, "Media/" + media.directory + "/" + media.fileName, stock(file, variant));
        }

        const SqlValue trashDate = trashed ? SqlValue(static_cast<double>(sampleBackupTime - 86400 * 3)) : nullptr;
        m_asset.run({assetEntity, video ? videoKind : photoKind, video ? videoStyle : imageStyle, trashed ? 1 : 0,
                     static_cast<double>(created), static_cast<double>(created) + 0.375, video ? duration : 0.0,
                     static_cast<double>(created + 60), trashDate, media.directory, media.fileName, typeIdentifier,
                     uuid});
        return media;
    }

private:
    enum class StockFile { SmallThumbnail, Thumbnail, Picture, Screenshot, Movie };

    // Each variant of each kind of file is made once: encoding a picture costs far more than storing it.
    const std::string &stock(StockFile kind, std::uint32_t variant)
    {
        std::string &bytes = m_stock[{kind, variant}];
        if (bytes.empty()) {
            switch (kind) {
            case StockFile::SmallThumbnail: bytes = samplePicture(variant, 12, 26); break;
            case StockFile::Thumbnail: bytes = samplePicture(variant, 36, 27); break;
            case StockFile::Picture: bytes = samplePicture(variant); break;
            case StockFile::Screenshot: bytes = sampleScreenshot(variant); break;
            case StockFile::Movie: bytes = sampleMovie(variant); break;
            }
        }
        return bytes;
    }

    BackupWriter &m_backup;
    SampleStatement m_asset;
    std::map<std::pair<StockFile, std::uint32_t>, std::string> m_stock;
};

} // namespace

std::vector<SampleMedia> writePhotos(BackupWriter &backup, int photos, int videos)
{
    for (const char *folder : {"Media", "Media/DCIM", "Media/PhotoData"})
        backup.addDirectory(domain, folder);
    SampleDatabase db(backup.addFileToWrite(domain, "Media/PhotoData/Photos.sqlite"));
    db.execute(schema);
    SampleRandom random(120);
    std::vector<SampleMedia> media;
    db.inTransaction([&] {
        LibraryFill fill(backup, db);
        // Assets come newest first, a few hours apart, so that days hold several of them; every video stands among
        // the photos of its day.
        const int total = photos + videos;
        std::int64_t created = sampleBackupTime - 1800;
        int photoCount = 0, videoCount = 0;
        for (int i = 0; i < total; ++i) {
            created -= 600 + random.below(5 * 3600);
            const bool video = videoCount < videos && (photoCount >= photos || i % 10 == 4);
            const int ordinal = video ? videoCount++ : photoCount++;
            const Placement placement =
                video ? videoPlacements[static_cast<std::size_t>(ordinal) % videoPlacements.size()]
                      : photoPlacements[static_cast<std::size_t>(ordinal) % photoPlacements.size()];
            const bool trashed = i % 13 == 6;
            const double duration = video ? 3.0 + random.below(600) + 0.5 : 0.0;
            media.push_back(fill.add(i, video ? SampleMediaKind::Video : SampleMediaKind::Photo, placement, created,
                                     trashed, duration));
        }
        db.execute("INSERT INTO Z_PRIMARYKEY VALUES (3, 'Asset', 0, " + std::to_string(total) + ")");
    });
    return media;
}
