#include "recovery/backup/digests.h"
#include "tests/support/files.h"
#include "tools/sample_backup/sample_backup.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

using Rows = std::vector<std::vector<std::string>>;

/// The rows of a query, each cell as text ("NULL" for SQL NULL), read without changing the file.
Rows query(const std::string &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    Rows rows;
    EXPECT_EQ(sqlite3_open_v2(("file:" + path + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                              nullptr),
              SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        auto &row = rows.emplace_back();
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_blob(statement, i));
            row.push_back(
                sqlite3_column_type(statement, i) == SQLITE_NULL
                    ? "NULL"
                    : std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, i))));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

std::size_t countOf(const std::string &path, const std::string &table)
{
    return std::stoul(query(path, "SELECT COUNT(*) FROM " + table).at(0).at(0));
}

std::string lowerId(std::string_view domain, std::string_view relativePath)
{
    std::string id = backupFileId(domain, relativePath);
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return id;
}

/// The path and the size that a catalogue record names.
std::pair<std::string, std::uint64_t> pathAndSizeOf(const std::string &record)
{
    plist_t archive = nullptr;
    plist_from_bin(record.data(), static_cast<std::uint32_t>(record.size()), &archive);
    plist_t objects = plist_dict_get_item(archive, "$objects");
    char *path = nullptr;
    plist_get_string_val(plist_array_get_item(objects, 2), &path);
    std::uint64_t size = 0;
    plist_get_uint_val(plist_dict_get_item(plist_array_get_item(objects, 1), "Size"), &size);
    std::pair<std::string, std::uint64_t> result(path ? path : "", size);
    std::free(path);
    plist_free(archive);
    return result;
}

std::string gunzip(const std::string &bytes)
{
    z_stream stream{};
    inflateInit2(&stream, 15 + 16);
    std::string out;
    char buffer[65536];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

class SmallSample : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
        s_records = new SampleRecords(writeSampleBackup(s_folder->path("样本 backup")));
    }
    static void TearDownTestSuite()
    {
        delete s_records;
        delete s_folder;
    }

    static std::string backup(std::string_view name = {}) { return s_folder->path("样本 backup/" + std::string(name)); }
    static std::string stored(const std::string &fileId) { return backup(fileId.substr(0, 2) + "/" + fileId); }
    static std::string stored(std::string_view domain, std::string_view relativePath)
    {
        return stored(lowerId(domain, relativePath));
    }

    static inline TempFolder *s_folder = nullptr;
    static inline SampleRecords *s_records = nullptr;
};

} // namespace

TEST_F(SmallSample, IsTheSameByteForByteEachTime)
{
    TempFolder again;
    writeSampleBackup(again.path("copy"));
    const auto first = folderContents(backup());
    EXPECT_GT(first.size(), 80u);
    EXPECT_TRUE(first == folderContents(again.path("copy/")));
    EXPECT_THROW(writeSampleBackup(again.path("copy")), std::runtime_error);
}

TEST_F(SmallSample, CatalogueListsEveryStoredFileUnderItsId)
{
    const Rows files = query(backup("Manifest.db"), "SELECT fileID, domain, relativePath, flags, file FROM Files");
    std::set<std::string> listed;
    for (const auto &row : files) {
        SCOPED_TRACE(row[1] + "-" + row[2]);
        EXPECT_EQ(row[0], lowerId(row[1], row[2]));
        const auto [path, size] = pathAndSizeOf(row[4]);
        EXPECT_EQ(path, row[2]);
        if (row[3] == "1") {
            EXPECT_TRUE(std::filesystem::is_regular_file(stored(row[0])));
            EXPECT_EQ(size, std::filesystem::file_size(stored(row[0])));
            listed.insert(row[0].substr(0, 2) + "/" + row[0]);
        } else {
            EXPECT_EQ(row[3], "2");
            EXPECT_FALSE(std::filesystem::exists(stored(row[0])));
        }
    }
    std::set<std::string> onDisk;
    for (const auto &[path, bytes] : folderContents(backup()))
        if (path.find('/') != std::string::npos)
            onDisk.insert(path);
    EXPECT_EQ(onDisk, listed);
    for (const char *name : {"Info.plist", "Status.plist", "Manifest.plist"})
        EXPECT_TRUE(std::filesystem::is_regular_file(backup(name))) << name;
    EXPECT_NE(readFile(backup("Info.plist")).find("<string>15.4.1</string>"), std::string::npos);
}

TEST_F(SmallSample, DeletedContactsAreGoneButTheirBytesStayInTheFile)
{
    const std::string book = stored("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");
    const std::string bytes = readFile(book);
    const auto deleted = std::count_if(s_records->contacts.begin(), s_records->contacts.end(),
                                       [](const SampleContact &contact) { return contact.deleted; });
    EXPECT_EQ(deleted, 6);
    EXPECT_EQ(countOf(book, "ABPerson"), s_records->contacts.size() - 6);
    EXPECT_EQ(countOf(book, "ABPersonFullTextSearch_content"), s_records->contacts.size() - 6);
    for (const SampleContact &contact : s_records->contacts) {
        if (!contact.deleted)
            continue;
        SCOPED_TRACE(contact.name);
        EXPECT_TRUE(query(book, "SELECT docid FROM ABPersonFullTextSearch_content WHERE c16Phone = '" +
                                    contact.searchPhones + "'")
                        .empty());
        EXPECT_NE(bytes.find(contact.searchPhones), std::string::npos);
        ASSERT_FALSE(contact.phones.empty());
        EXPECT_EQ(contact.phones.front().label, "Other>");
    }
}

TEST_F(SmallSample, LiveContactsMatchTheAddressBook)
{
    const std::string book = stored("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");
    // The one whose label was removed from the label table, so that label ROWIDs have a gap.
    EXPECT_TRUE(query(book, "SELECT value FROM ABMultiValueLabel WHERE ROWID = 7").empty());
    EXPECT_EQ(query(book, "SELECT value FROM ABMultiValueLabel WHERE ROWID = 8").at(0).at(0), "微信");
    const auto withAddress = std::find_if(s_records->contacts.begin(), s_records->contacts.end(),
                                          [](const SampleContact &c) { return c.name == "小雨林"; });
    ASSERT_NE(withAddress, s_records->contacts.end());
    ASSERT_EQ(withAddress->addresses.size(), 2u);
    EXPECT_EQ(withAddress->addresses[0].value, "建国路88号,朝阳区,北京市,北京,100022,中国");
    EXPECT_EQ(withAddress->phones.size(), 2u);
    EXPECT_TRUE(withAddress->thumbnail.starts_with("\xff\xd8"));
    const std::string images = stored("HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb");
    EXPECT_FALSE(query(images, "SELECT data FROM ABThumbnailImage WHERE format = 0").empty());
    EXPECT_TRUE(std::any_of(s_records->contacts.begin(), s_records->contacts.end(),
                            [](const SampleContact &c) { return c.name == "--"; }));
}

TEST_F(SmallSample, NoteBodiesAreDocumentsInGzip)
{
    const std::string store = stored("AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");
    std::set<std::size_t> sizes;
    for (const SampleNote &note : s_records->notes)
        sizes.insert(note.body.size());
    for (std::size_t size : {26u, 3400u, 20000u})
        EXPECT_TRUE(sizes.count(size)) << size;

    const Rows rows = query(store, "SELECT n.ZTITLE1, d.ZDATA, n.ZISPASSWORDPROTECTED, n.ZCREATIONDATE1, "
                                   "n.ZCREATIONDATE3 FROM ZICCLOUDSYNCINGOBJECT n JOIN ZICNOTEDATA d "
                                   "ON d.ZNOTE = n.Z_PK WHERE n.ZTITLE1 IS NOT NULL ORDER BY n.ZCREATIONDATE3 DESC");
    ASSERT_EQ(rows.size(), s_records->notes.size());
    bool sawWellCompressed = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SampleNote &note = s_records->notes[i];
        SCOPED_TRACE(note.title);
        EXPECT_EQ(rows[i][0], note.title);
        EXPECT_EQ(rows[i][3], "NULL");
        EXPECT_EQ(std::stoll(rows[i][4]), note.created);
        if (note.locked) {
            EXPECT_EQ(rows[i][2], "1");
            continue;
        }
        const std::string document = gunzip(rows[i][1]);
        EXPECT_NE(document.find(note.body), std::string::npos);
        sawWellCompressed |= document.size() > 10 * rows[i][1].size();
    }
    EXPECT_TRUE(sawWellCompressed);
}

TEST_F(SmallSample, EveryFileTheRecordsNameIsStored)
{
    std::vector<std::string> ids;
    for (const SampleMedia &media : s_records->media)
        for (const std::string *id : {&media.fileId, &media.thumbnailId})
            if (!id->empty())
                ids.push_back(*id);
    for (const SampleNote &note : s_records->notes)
        for (const SampleNoteAttachment &attachment : note.attachments)
            if (!attachment.fileId.empty())
                ids.push_back(attachment.fileId);
    for (const SampleVoiceMemo &memo : s_records->voiceMemos) {
        if (memo.fileId.empty())
            continue;
        ids.push_back(memo.fileId);
        EXPECT_EQ(std::filesystem::file_size(stored(memo.fileId)), memo.fileSize);
    }
    for (const std::string &id : ids)
        EXPECT_TRUE(std::filesystem::is_regular_file(stored(id))) << id;

    EXPECT_TRUE(std::any_of(s_records->media.begin(), s_records->media.end(),
                            [](const SampleMedia &m) { return m.trashed && m.kind == SampleMediaKind::Photo; }));
    EXPECT_TRUE(std::any_of(s_records->media.begin(), s_records->media.end(), [](const SampleMedia &m) {
        return m.directory.starts_with("PhotoData/CPLAssets/") && !m.fileId.empty();
    }));
    EXPECT_TRUE(std::any_of(s_records->voiceMemos.begin(), s_records->voiceMemos.end(),
                            [](const SampleVoiceMemo &memo) { return memo.fileId.empty(); }));
}

TEST_F(SmallSample, CallsAreNamedAsTheAddressBookNamesTheirNumbers)
{
    const std::string book = stored("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");
    const Rows log = query(stored("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata"),
                           "SELECT ZADDRESS, ZNAME FROM ZCALLRECORD ORDER BY ZDATE DESC");
    ASSERT_EQ(log.size(), s_records->calls.size());
    const auto lookUp = [&](const std::string &condition) {
        const Rows rows = query(book, "SELECT ifnull(First, '-') || ifnull(Last, '-') FROM ABPerson, ABMultiValue "
                                      "WHERE " +
                                          condition + " AND ABMultiValue.record_id = ABPerson.ROWID");
        return rows.empty() ? std::string() : rows[0][0];
    };
    std::set<std::string> names;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const SampleCall &call = s_records->calls[i];
        SCOPED_TRACE(call.number);
        EXPECT_EQ(log[i][0], call.number);
        if (log[i][1] != "NULL") {
            EXPECT_EQ(call.name, log[i][1]);
            continue;
        }
        std::string name = lookUp("ABMultiValue.value = '" + call.number + "'");
        if (name.empty() && call.number.size() > 10 && call.number[0] != '+')
            name = lookUp("ABMultiValue.value LIKE '%" + call.number.substr(0, 3) + " " + call.number.substr(3, 4) +
                          " " + call.number.substr(7) + "%'");
        EXPECT_EQ(call.name, name.empty() ? "-" : name);
        names.insert(call.name);
    }
    EXPECT_GT(names.size(), 3u);
}

TEST(SampleBackup, SizesHaveTheirCounts)
{
    TempFolder folder;
    const SampleRecords records = writeSampleBackup(folder.path("medium"), {.size = SampleSize::Medium});
    const auto deleted = std::count_if(records.contacts.begin(), records.contacts.end(),
                                       [](const SampleContact &contact) { return contact.deleted; });
    EXPECT_EQ(records.contacts.size(), 2000u);
    EXPECT_EQ(deleted, 200);
    EXPECT_EQ(records.calls.size(), 1000u);
    EXPECT_EQ(records.events.size(), 1000u);
    EXPECT_EQ(records.notes.size(), 500u);
    const auto photos = std::count_if(records.media.begin(), records.media.end(),
                                      [](const SampleMedia &media) { return media.kind == SampleMediaKind::Photo; });
    EXPECT_EQ(photos, 10000);

    const auto path = [&](std::string_view domain, std::string_view relativePath) {
        const std::string id = lowerId(domain, relativePath);
        return folder.path("medium/" + id.substr(0, 2) + "/" + id);
    };
    EXPECT_EQ(countOf(path("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"), "ABPerson"), 1800u);
    EXPECT_EQ(countOf(path("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata"), "ZCALLRECORD"), 1000u);
    EXPECT_EQ(countOf(path("HomeDomain", "Library/Calendar/Calendar.sqlitedb"), "CalendarItem WHERE entity_type = 2"),
              1000u);
    EXPECT_EQ(countOf(path("CameraRollDomain", "Media/PhotoData/Photos.sqlite"), "ZASSET"), records.media.size());
    // Pictures repeat, so most stored photos are links to a few files.
    const auto first = std::find_if(records.media.begin(), records.media.end(),
                                    [](const SampleMedia &media) { return !media.fileId.empty(); });
    ASSERT_NE(first, records.media.end());
    EXPECT_GT(
        std::filesystem::hard_link_count(folder.path("medium/" + first->fileId.substr(0, 2) + "/" + first->fileId)),
        10u);
}

TEST(SampleBackup, ClaimsOnlyDeletedContactsThatAreStillWholeInTheFile)
{
    struct Case {
        SampleDeletion deletion;
        std::size_t live;
    };
    for (const Case &c : {Case{{0, false}, 40}, Case{{20, true}, 20}, Case{{40, false}, 0}}) {
        SCOPED_TRACE(c.deletion.count);
        TempFolder folder;
        const SampleRecords records = writeSampleBackup(folder.path("b"), {.deletedContacts = c.deletion});
        const std::string id = lowerId("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");
        const std::string book = folder.path("b/" + id.substr(0, 2) + "/" + id);
        const std::string bytes = readFile(book);
        EXPECT_EQ(countOf(book, "ABPerson"), c.live);
        std::size_t claimed = 0;
        for (const SampleContact &contact : records.contacts) {
            if (!contact.deleted)
                continue;
            ++claimed;
            EXPECT_NE(bytes.find(contact.searchPhones), std::string::npos) << contact.name;
        }
        EXPECT_EQ(records.contacts.size() - claimed, c.live);
        // Deleting many rows rebalances the table's pages, which writes over some of them, but not over all.
        EXPECT_EQ(claimed > 0, c.live < 40);
    }
}

TEST(SampleBackup, CanKeepNotesAndRemindersWhereOlderPhonesKeptThem)
{
    TempFolder folder;
    const SampleRecords records = writeSampleBackup(folder.path("b"), {.olderNotes = true, .olderReminders = true});
    const auto path = [&](std::string_view domain, std::string_view relativePath) {
        const std::string id = lowerId(domain, relativePath);
        return folder.path("b/" + id.substr(0, 2) + "/" + id);
    };
    EXPECT_EQ(countOf(path("AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite"),
                      "ZICCLOUDSYNCINGOBJECT WHERE ZTITLE1 IS NOT NULL"),
              0u);
    const Rows older = query(path("HomeDomain", "Library/Notes/notes.sqlite"),
                             "SELECT ZTITLE, ZCONTENT FROM ZNOTE, ZNOTEBODY WHERE ZNOTE.Z_PK = ZNOTEBODY.ZOWNER "
                             "ORDER BY ZCREATIONDATE DESC");
    ASSERT_EQ(older.size(), records.notes.size());
    const Rows catalogue = query(folder.path("b/Manifest.db"), "SELECT fileID, relativePath FROM Files");
    for (std::size_t i = 0; i < older.size(); ++i) {
        const SampleNote &note = records.notes[i];
        EXPECT_EQ(older[i][0], note.title);
        // Every line of the text stands in the HTML, between its tags.
        for (std::size_t start = 0, end = 0; start <= note.body.size(); start = end + 1) {
            end = std::min(note.body.find('\n', start), note.body.size());
            const std::string line = note.body.substr(start, end - start);
            if (!line.empty() && line != "[obj]") {
                EXPECT_NE(older[i][1].find(line), std::string::npos) << line;
            }
        }
        EXPECT_NE(older[i][1], note.body);
        for (const SampleNoteAttachment &attachment : note.attachments) {
            std::vector<std::string> named;
            for (const auto &row : catalogue)
                if (row[1].ends_with("/" + attachment.name))
                    named.push_back(row[0]);
            EXPECT_EQ(named, std::vector<std::string>{attachment.fileId});
        }
    }
    EXPECT_EQ(records.notes[1].body, "收据\n[obj]\n\nPaid in full ✅");

    EXPECT_TRUE(
        query(folder.path("b/Manifest.db"), "SELECT fileID FROM Files WHERE relativePath LIKE '%/Stores/%'").empty());
    const Rows items = query(path("HomeDomain", "Library/Calendar/Calendar.sqlitedb"),
                             "SELECT i.summary, ifnull(i.url, '-'), c.title, ifnull(l.title, '') FROM CalendarItem i "
                             "JOIN Calendar c ON c.ROWID = i.calendar_id LEFT JOIN Alarm a ON "
                             "a.calendaritem_owner_id = i.ROWID LEFT JOIN Location l ON l.alarm_owner_id = a.ROWID "
                             "WHERE i.entity_type = 3 ORDER BY i.due_date");
    ASSERT_EQ(items.size(), records.reminders.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const SampleReminder &reminder = records.reminders[i];
        EXPECT_EQ(items[i][0], reminder.title);
        EXPECT_EQ(items[i][1], reminder.url);
        EXPECT_EQ(items[i][2].find("DEFAULT") != std::string::npos ? "D" : items[i][2], reminder.list);
        std::string place = items[i][3];
        std::replace(place.begin(), place.end(), '\n', ' ');
        EXPECT_EQ(place, reminder.location);
    }
}

TEST(MakeSampleBackup, WritesTheBackupAndRefusesWhatItCannotDo)
{
    TempFolder folder;
    const auto run = [&](const QStringList &arguments) {
        QProcess program;
        program.start(QCoreApplication::applicationDirPath() + "/make-sample-backup", arguments);
        EXPECT_TRUE(program.waitForFinished(60000));
        return program.exitCode();
    };
    EXPECT_EQ(run({folder.qpath("b"), "--size", "small"}), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path("b/Manifest.db")));
    EXPECT_EQ(run({folder.qpath("b")}), 1); // not empty
    EXPECT_EQ(run({folder.qpath("c"), "--size", "huge"}), 2);
    EXPECT_EQ(run({}), 2);
    EXPECT_FALSE(std::filesystem::exists(folder.path("c")));
}
