#include "tools/sample_backup/sample_backup.h"

#include "tools/sample_backup/address_book_writer.h"
#include "tools/sample_backup/backup_writer.h"
#include "tools/sample_backup/calendar_writer.h"
#include "tools/sample_backup/call_history_writer.h"
#include "tools/sample_backup/notes_writer.h"
#include "tools/sample_backup/older_notes_writer.h"
#include "tools/sample_backup/photos_writer.h"
#include "tools/sample_backup/reminders_writer.h"
#include "tools/sample_backup/safari_writer.h"
#include "tools/sample_backup/sample_people.h"
#include "tools/sample_backup/sample_scale.h"
#include "tools/sample_backup/voice_memos_writer.h"

#include <filesystem>
#include <stdexcept>

namespace {

SampleScale scaleOf(SampleSize size)
{
    switch (size) {
    case SampleSize::Small: return {40, 6, 40, 30, 12, 14, 14, 36, 6, 6};
    case SampleSize::Medium: return {2000, 200, 1000, 1000, 100, 500, 100, 10000, 100, 30};
    case SampleSize::Large: return {20000, 2000, 10000, 10000, 1000, 5000, 1000, 100000, 1000, 300};
    }
    return {};
}

SampleDevice sampleDevice()
{
    return {"小林的 iPhone", "iPhone13,2",       "15.4.1", "19E258", "00008101-001A2B3C4D5E601E",
            "F17ZK0ABN7QK",  "+86 138 0013 8000"};
}

} // namespace

std::optional<SampleSize> sampleSizeNamed(std::string_view name)
{
    if (name == "small")
        return SampleSize::Small;
    if (name == "medium")
        return SampleSize::Medium;
    if (name == "large")
        return SampleSize::Large;
    return std::nullopt;
}

SampleRecords writeSampleBackup(const std::string &folder, const SampleBackupOptions &options)
{
    if (std::filesystem::exists(folder) && !std::filesystem::is_empty(folder))
        throw std::runtime_error(folder + " is not empty");
    BackupWriter backup(folder.ends_with('/') ? folder : folder + "/");
    const SampleScale scale = scaleOf(options.size);

    SampleRecords records;
    records.device = sampleDevice();
    const std::vector<SamplePerson> people = makeSamplePeople(
        scale.contacts, options.deletedContacts.value_or(SampleDeletion{scale.deletedContacts, false}));
    records.contacts = writeAddressBook(backup, people);
    records.calls = writeCallHistory(backup, people, scale.calls);
    CalendarContents calendar = writeCalendar(backup, scale.events, options.olderReminders ? scale.reminders : 0);
    records.events = std::move(calendar.events);
    records.reminders =
        options.olderReminders ? std::move(calendar.reminders) : writeReminders(backup, scale.reminders);
    records.notes = writeNotes(backup, options.olderNotes ? 0 : scale.notes);
    if (options.olderNotes)
        records.notes = writeOlderNotes(backup);
    records.bookmarks = writeSafariBookmarks(backup, scale.bookmarks);
    records.media = writePhotos(backup, scale.photos, scale.videos);
    records.voiceMemos = writeVoiceMemos(backup, scale.voiceMemos);
    if (options.writeChats)
        options.writeChats(backup, options.size);
    backup.finish(records.device);
    return records;
}
