// Every category reader against a whole sample backup, which says record by record what it holds.

#include "platform/utf.h"
#include "recovery/backup/category_reader_factory.h"
#include "recovery/backup/readers/address_book.h"
#include "recovery/backup/readers/book_marks.h"
#include "recovery/backup/readers/calendar.h"
#include "recovery/backup/readers/call_history.h"
#include "recovery/backup/readers/notes.h"
#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/readers/reminders.h"
#include "recovery/backup/readers/voice_memo.h"
#include "recovery/backup/stored_file.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"
#include "tools/sample_backup/sample_backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

namespace {

/// A reader of one category, made as the analysis makes it and freed as the view frees it.
template <typename Reader>
struct MadeReader {
    MadeReader(Recovery category, const std::string &folder)
        : category(category), reader(createCategoryReader(category, folder.c_str(), false))
    {
    }
    ~MadeReader() { deleteCategoryReader(category, reader); }

    Reader &operator*() const { return *static_cast<Reader *>(reader); }
    Reader *operator->() const { return static_cast<Reader *>(reader); }

    Recovery category;
    Sqlite3Base *reader;
};

template <typename Record, typename Reader>
std::vector<const Record *> recordsOf(Reader &reader)
{
    std::vector<const Record *> records;
    for (int index = 0; index < reader.recordCount(); ++index)
        records.push_back(static_cast<const Record *>(reader.record(index)));
    return records;
}

/// The texts of each record, in reading order; the second list in the sample's order.
template <typename Sample, typename Record>
void expectSameRecords(const std::vector<Sample> &expected, const std::vector<const Record *> &read,
                       std::string (*sampleText)(const Sample &), std::string (*readText)(const Record &),
                       const char *category)
{
    EXPECT_FALSE(expected.empty()) << category;
    std::vector<std::string> expectedTexts, readTexts;
    for (const Sample &sample : expected)
        expectedTexts.push_back(sampleText(sample));
    for (const Record *record : read)
        readTexts.push_back(readText(*record));
    // Records whose sort keys are equal may come in either order: the sets must match, and so must the order of
    // records whose keys differ.
    std::vector<std::string> sortedExpected = expectedTexts, sortedRead = readTexts;
    std::ranges::sort(sortedExpected);
    std::ranges::sort(sortedRead);
    EXPECT_EQ(sortedRead, sortedExpected) << category;
    // The sample's order is the reader's where neighbours differ.
    for (size_t index = 1; index < std::min(expectedTexts.size(), readTexts.size()); ++index) {
        if (expectedTexts[index] != expectedTexts[index - 1] && readTexts[index] == expectedTexts[index - 1] &&
            readTexts[index - 1] == expectedTexts[index])
            continue; // two records with equal sort keys, swapped
        EXPECT_EQ(readTexts[index], expectedTexts[index]) << category << " at " << index;
    }
}

/// A contact as the sample and the reader both hold it: mark, name, phones, addresses and picture size.
template <typename Contact>
std::string contactText(const Contact &contact)
{
    std::string text = (contact.deleted ? "deleted " : "") + contact.name;
    for (const auto &phone : contact.phones)
        text += "|" + phone.label + "=" + phone.value;
    for (const auto &address : contact.addresses)
        text += "|" + address.label + "@" + address.value;
    return text + "|" + std::to_string(contact.thumbnail.size());
}

std::string appleTime(std::int64_t seconds)
{
    return Sqlite3Base::formatAppleTime(std::to_string(seconds));
}

} // namespace

TEST(SampleBackupReaders, AContactDeletedInTheNewestChangesOfTheLogShowsAsDeleted)
{
    const TempFolder folder;
    const std::string backup = folder.path("sample") + "/";
    writeSampleBackup(backup);
    // Names of the live and of the deleted contacts.
    const auto names = [&backup] {
        const MadeReader<AddressBook> contacts(Recovery::Contacts, backup);
        std::array<std::multiset<std::string>, 2> read;
        for (const ContactRecord *contact : recordsOf<ContactRecord>(*contacts))
            read[contact->deleted ? 1 : 0].insert(contact->name);
        return read;
    };
    const auto before = names();
    addPendingLog(storedFilePath(backup, readerFiles::addressBook),
                  "DELETE FROM ABPerson WHERE ROWID = 1; DELETE FROM ABPersonFullTextSearch_content WHERE docid = 1");
    const auto after = names();
    EXPECT_EQ(after[0].size() + 1, before[0].size());
    std::multiset<std::string> all = after[0];
    all.insert(after[1].begin(), after[1].end());
    std::multiset<std::string> allBefore = before[0];
    allBefore.insert(before[1].begin(), before[1].end());
    EXPECT_EQ(all, allBefore) << "the contact deleted in the log is neither live nor deleted";
}

TEST(SampleBackupReaders, EveryReaderGivesWhatTheSampleHolds)
{
    const TempFolder folder;
    const std::string backup = folder.path("备份 sample") + "/";
    const SampleRecords sample = writeSampleBackup(backup);

    {
        const MadeReader<AddressBook> contacts(Recovery::Contacts, backup);
        ASSERT_EQ(contacts->status(), 0);
        const auto deleted = std::ranges::count_if(sample.contacts, [](const SampleContact &c) { return c.deleted; });
        EXPECT_EQ(contacts->deletedCount(), deleted);
        EXPECT_EQ(contacts->existingCount(), static_cast<int>(sample.contacts.size() - deleted));
        expectSameRecords<SampleContact, ContactRecord>(sample.contacts, recordsOf<ContactRecord>(*contacts),
                                                        &contactText<SampleContact>, &contactText<ContactRecord>,
                                                        "contacts");
    }
    {
        const MadeReader<CallHistory> calls(Recovery::Calls, backup);
        ASSERT_EQ(calls->status(), 0);
        expectSameRecords<SampleCall, CallRecord>(
            sample.calls, recordsOf<CallRecord>(*calls),
            [](const SampleCall &c) { return appleTime(c.date) + "|" + c.number + "|" + c.name + "|" + c.location; },
            [](const CallRecord &c) { return c.callTime + "|" + c.number + "|" + c.name + "|" + c.location; }, "calls");
    }
    {
        const MadeReader<Calendar> events(Recovery::Calendar, backup);
        ASSERT_EQ(events->status(), 0);
        expectSameRecords<SampleEvent, CalendarEventRecord>(
            sample.events, recordsOf<CalendarEventRecord>(*events),
            [](const SampleEvent &e) { return appleTime(e.start) + "|" + e.summary + "|" + e.location; },
            [](const CalendarEventRecord &e) { return e.startDate + "|" + e.summary + "|" + e.location; }, "events");
    }
    {
        const MadeReader<Reminders> reminders(Recovery::Reminders, backup);
        ASSERT_EQ(reminders->status(), 0);
        expectSameRecords<SampleReminder, ReminderRecord>(
            sample.reminders, recordsOf<ReminderRecord>(*reminders),
            [](const SampleReminder &r) { return r.title + "|" + r.list + "|" + r.notes; },
            [](const ReminderRecord &r) { return r.title + "|" + r.list + "|" + r.notes; }, "reminders");
    }
    {
        const MadeReader<Notes> notes(Recovery::Notes, backup);
        ASSERT_EQ(notes->status(), 0);
        expectSameRecords<SampleNote, NoteRecord>(
            sample.notes, recordsOf<NoteRecord>(*notes),
            [](const SampleNote &n) {
                return n.title + "|" + appleTime(n.created) + "|" + n.body + "|" + std::to_string(n.attachments.size());
            },
            [](const NoteRecord &n) {
                return n.title + "|" + n.creationDate + "|" + wideToUtf8(n.body) + "|" +
                       std::to_string(n.attachmentNames.size());
            },
            "notes");
    }
    {
        const MadeReader<BookMarks> bookmarks(Recovery::Safari, backup);
        ASSERT_EQ(bookmarks->status(), 0);
        expectSameRecords<SampleBookmark, BookmarkRecord>(
            sample.bookmarks, recordsOf<BookmarkRecord>(*bookmarks),
            [](const SampleBookmark &b) { return b.title + "|" + b.url; },
            [](const BookmarkRecord &b) { return b.title + "|" + b.url; }, "bookmarks");
    }
    {
        const MadeReader<VoiceMemo> memos(Recovery::VoiceMemos, backup);
        ASSERT_EQ(memos->status(), 0);
        expectSameRecords<SampleVoiceMemo, VoiceMemoRecord>(
            sample.voiceMemos, recordsOf<VoiceMemoRecord>(*memos),
            [](const SampleVoiceMemo &m) { return m.label + "|" + appleTime(m.date); },
            [](const VoiceMemoRecord &m) { return m.label + "|" + m.date; }, "voice memos");
    }
    {
        const MadeReader<QryPhonePhotoVideos> media(Recovery::Photos, backup);
        ASSERT_EQ(media->status(), 0);
        const auto count = [&](SampleMediaKind kind, bool trashed) {
            return std::ranges::count_if(
                sample.media, [&](const SampleMedia &m) { return m.kind == kind && (!trashed || m.trashed); });
        };
        const auto assets = [](const std::vector<WaterfallRowItemInfo> &list, bool trashed) {
            return std::ranges::count_if(list, [&](const WaterfallRowItemInfo &item) {
                return item.kind != WaterfallRowItemInfo::Header && (!trashed || item.trashed);
            });
        };
        EXPECT_EQ(assets(media->photos, false), count(SampleMediaKind::Photo, false));
        EXPECT_EQ(assets(media->photos, true), count(SampleMediaKind::Photo, true));
        EXPECT_EQ(assets(media->videos, false), count(SampleMediaKind::Video, false));
    }
}
