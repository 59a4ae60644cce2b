#include "tools/inspect_backup/inspection.h"

#include "recovery/backup/backup_catalogue.h"
#include "recovery/backup/category_reader_factory.h"
#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/backup/sqlite3_base.h"
#include "tools/inspect_backup/chat_json.h"
#include "tools/inspect_backup/record_json.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>
#include <memory>

namespace {

struct Category {
    Recovery category;
    const char *key;
};

// The product reads the contacts last, once the others are done.
constexpr Category recordCategories[] = {
    {Recovery::VoiceMemos, "voiceMemos"}, {Recovery::Calls, "calls"}, {Recovery::Calendar, "calendar"},
    {Recovery::Reminders, "reminders"},   {Recovery::Notes, "notes"}, {Recovery::Safari, "bookmarks"},
    {Recovery::Contacts, "contacts"},
};

struct ReaderDeleter {
    Recovery category;
    void operator()(Sqlite3Base *reader) const { deleteCategoryReader(category, reader); }
};

struct TimedReader {
    std::unique_ptr<Sqlite3Base, ReaderDeleter> reader;
    double seconds;
};

TimedReader makeReader(Recovery category, const InspectOptions &options)
{
    QElapsedTimer timer;
    timer.start();
    Sqlite3Base *reader =
        createCategoryReader(category, options.folder.c_str(), newAddressBookSchema(options.iosVersion));
    return {{reader, ReaderDeleter{category}}, static_cast<double>(timer.nsecsElapsed()) / 1e9};
}

/// What the analysis shows of a category; "damaged" where its notice would name it.
QJsonObject categoryJson(const Sqlite3Base &reader, int existing, int deleted, double seconds)
{
    return {{"status", reader.status()},
            {"existing", existing},
            {"deleted", deleted},
            {"damaged", reader.readDamage()},
            {"seconds", seconds}};
}

QJsonObject mediaJson(const QryPhonePhotoVideos &reader, const std::vector<WaterfallRowItemInfo> &list, double seconds,
                      bool summary)
{
    const auto trashed = std::ranges::count_if(list, [](const WaterfallRowItemInfo &entry) {
        return entry.kind != WaterfallRowItemInfo::Header && entry.trashed;
    });
    const auto assets = std::ranges::count_if(
        list, [](const WaterfallRowItemInfo &entry) { return entry.kind != WaterfallRowItemInfo::Header; });
    QJsonObject object = categoryJson(reader, static_cast<int>(assets - trashed), static_cast<int>(trashed), seconds);
    if (!summary)
        object.insert("records", assetsJson(list));
    return object;
}

} // namespace

QJsonObject inspectBackup(const InspectOptions &options)
{
    QJsonObject result;
    // As in the analysis, the readers and the chat scan share one read of the catalogue.
    const SharedCatalogue catalogue(options.folder);
    {
        const TimedReader media = makeReader(Recovery::Photos, options);
        const auto &reader = static_cast<const QryPhonePhotoVideos &>(*media.reader);
        result.insert("photos", mediaJson(reader, reader.photos, media.seconds, options.summary));
        result.insert("videos", mediaJson(reader, reader.videos, media.seconds, options.summary));
    }
    for (const auto &[category, key] : recordCategories) {
        const TimedReader timed = makeReader(category, options);
        Sqlite3Base &reader = *timed.reader;
        QJsonObject object = categoryJson(reader, reader.existingCount(), reader.deletedCount(), timed.seconds);
        if (!options.summary)
            object.insert("records", recordsJson(category, reader));
        result.insert(key, object);
    }
    if (!options.withoutChats)
        result.insert("wechat", inspectChats(options));
    return result;
}
