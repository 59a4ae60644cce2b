#include "tools/inspect_backup/record_json.h"

#include "platform/utf.h"
#include "recovery/backup/readers/address_book.h"
#include "recovery/backup/readers/book_marks.h"
#include "recovery/backup/readers/calendar.h"
#include "recovery/backup/readers/call_history.h"
#include "recovery/backup/readers/notes.h"
#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/backup/readers/reminders.h"
#include "recovery/backup/readers/voice_memo.h"

#include <QByteArray>
#include <QJsonObject>

namespace {

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

QJsonArray texts(const std::vector<std::string> &values)
{
    QJsonArray array;
    for (const std::string &value : values)
        array.append(text(value));
    return array;
}

QJsonArray labeled(const std::vector<LabeledValue> &values)
{
    QJsonArray array;
    for (const LabeledValue &value : values)
        array.append(QJsonObject{{"label", text(value.label)}, {"value", text(value.value)}});
    return array;
}

QJsonObject head(const RecordHead &record)
{
    return {{"selected", record.selected}, {"deleted", record.deleted}};
}

QJsonObject withFields(QJsonObject object, const QJsonObject &fields)
{
    for (auto field = fields.begin(); field != fields.end(); ++field)
        object.insert(field.key(), field.value());
    return object;
}

QJsonObject json(const CallRecord &call)
{
    return withFields(head(call), {{"type", text(call.callType)},
                                   {"name", text(call.name)},
                                   {"location", text(call.location)},
                                   {"number", text(call.number)},
                                   {"duration", text(call.duration)},
                                   {"date", text(call.callTime)}});
}

QJsonObject json(const ContactRecord &contact)
{
    const QByteArray thumbnail = QByteArray::fromStdString(contact.thumbnail);
    return withFields(
        head(contact),
        {{"name", text(contact.name)},
         {"phones", labeled(contact.phones)},
         {"emails", labeled(contact.emails)},
         {"urls", labeled(contact.urls)},
         {"addresses", labeled(contact.addresses)},
         {"thumbnail", contact.thumbnail == "-" ? QString("-") : QString::fromLatin1(thumbnail.toBase64())}});
}

QJsonObject json(const CalendarEventRecord &event)
{
    return withFields(head(event), {{"summary", text(event.summary)},
                                    {"description", text(event.description)},
                                    {"lastModified", text(event.lastModified)},
                                    {"startDate", text(event.startDate)},
                                    {"endDate", text(event.endDate)},
                                    {"location", text(event.location)}});
}

QJsonObject json(const ReminderRecord &reminder)
{
    return withFields(head(reminder), {{"title", text(reminder.title)},
                                       {"completion", text(reminder.completion)},
                                       {"notes", text(reminder.notes)},
                                       {"url", text(reminder.url)},
                                       {"modified", text(reminder.modified)},
                                       {"dueDate", text(reminder.dueDate)},
                                       {"dueTime", text(reminder.dueTime)},
                                       {"location", text(reminder.location)},
                                       {"priority", text(reminder.priority)},
                                       {"list", text(reminder.list)}});
}

QJsonObject json(const NoteRecord &note)
{
    return withFields(head(note), {{"title", text(note.title)},
                                   {"body", text(wideToUtf8(note.body))},
                                   {"created", text(note.creationDate)},
                                   {"modified", text(note.modificationDate)},
                                   {"attachmentPaths", texts(note.attachmentPaths)},
                                   {"attachmentNames", texts(note.attachmentNames)}});
}

QJsonObject json(const BookmarkRecord &bookmark)
{
    return withFields(head(bookmark), {{"title", text(bookmark.title)}, {"url", text(bookmark.url)}});
}

QJsonObject json(const VoiceMemoRecord &memo)
{
    return withFields(head(memo), {{"label", text(memo.label)},
                                   {"date", text(memo.date)},
                                   {"duration", text(memo.duration)},
                                   {"path", text(memo.path)},
                                   {"size", text(memo.size)}});
}

QJsonObject json(const MediaFileInfo &file)
{
    return {{"name", file.name}, {"thumbnailPath", file.thumbnailPath}, {"path", file.path}};
}

template <class Reader>
QJsonArray allRecords(Sqlite3Base &reader)
{
    QJsonArray array;
    for (const auto &record : static_cast<Reader &>(reader).records())
        array.append(json(record));
    return array;
}

} // namespace

QJsonArray recordsJson(Recovery category, Sqlite3Base &reader)
{
    switch (category) {
    case Recovery::VoiceMemos: return allRecords<VoiceMemo>(reader);
    case Recovery::Contacts: return allRecords<AddressBook>(reader);
    case Recovery::Calls: return allRecords<CallHistory>(reader);
    case Recovery::Calendar: return allRecords<Calendar>(reader);
    case Recovery::Reminders: return allRecords<Reminders>(reader);
    case Recovery::Notes: return allRecords<Notes>(reader);
    case Recovery::Safari: return allRecords<BookMarks>(reader);
    default: return {};
    }
}

QJsonArray assetsJson(const std::vector<WaterfallRowItemInfo> &list)
{
    QJsonArray array;
    for (const WaterfallRowItemInfo &entry : list) {
        if (entry.kind == WaterfallRowItemInfo::Header)
            continue;
        array.append(QJsonObject{{"kind", entry.kind},
                                 {"trashed", entry.trashed},
                                 {"iCloud", entry.iCloud},
                                 {"picture", json(entry.picture)},
                                 {"checkCount", entry.checkCount},
                                 {"video", json(entry.video)},
                                 {"duration", entry.duration},
                                 {"date", entry.date},
                                 {"header", entry.header ? entry.header->date : QString()}});
    }
    return array;
}
