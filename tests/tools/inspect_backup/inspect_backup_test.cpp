#include "common/paths.h"
#include "common/storage_layout.h"
#include "recovery/backup/backup_database_file.h"
#include "recovery/backup/sqlite_db.h"
#include "tests/recovery/backup/fixture/backup_fixture.h"
#include "tests/support/sqlite_files.h"
#include "tools/inspect_backup/inspect_options.h"
#include "tools/sample_backup/sample_backup.h"
#include "tools/sample_chats/sample_backup_files.h"
#include "tools/sample_chats/sample_chats.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace {

struct Inspection {
    int exitCode;
    QJsonObject output;
};

Inspection inspect(const QStringList &arguments)
{
    QProcess program;
    program.start(QCoreApplication::applicationDirPath() + "/inspect-backup", arguments);
    EXPECT_TRUE(program.waitForFinished(120000));
    return {program.exitCode(), QJsonDocument::fromJson(program.readAllStandardOutput()).object()};
}

const QStringList categoryKeys = {"bookmarks", "calendar",  "calls",  "contacts",   "notes",
                                  "photos",    "reminders", "videos", "voiceMemos", "wechat"};

/// What an inspection found, without the times it took.
QJsonValue withoutTimes(const QJsonValue &value)
{
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.append(withoutTimes(item));
        return array;
    }
    if (!value.isObject())
        return value;
    QJsonObject object;
    const QJsonObject source = value.toObject();
    for (auto field = source.begin(); field != source.end(); ++field)
        if (field.key() != "seconds")
            object.insert(field.key(), withoutTimes(field.value()));
    return object;
}

/// How many folders were made in the watched folder since the watch began, as inotify reports them.
int foldersMade(int watch)
{
    int made = 0;
    alignas(inotify_event) std::array<char, 65536> events{};
    for (ssize_t length; (length = read(watch, events.data(), events.size())) > 0;)
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events.data() + offset);
            made += (event->mask & IN_ISDIR) != 0 ? 1 : 0;
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    return made;
}

} // namespace

TEST(InspectBackup, PrintsEveryCategoryWithItsRecords)
{
    BackupFixture backup;
    backup.addDatabase(homeDomain, bookmarksPath,
                       "CREATE TABLE bookmarks (type INTEGER, title TEXT, url TEXT); INSERT INTO bookmarks VALUES "
                       "(0, '书签', 'http://a')");
    const QString folder = QString::fromStdString(backup.folder());

    const Inspection full = inspect({folder, "--ios", "15.4"});
    EXPECT_EQ(full.exitCode, 0);
    EXPECT_EQ(full.output.keys(), categoryKeys);
    const QJsonObject bookmarks = full.output["bookmarks"].toObject();
    EXPECT_EQ(bookmarks["status"].toInt(), 0);
    EXPECT_EQ(bookmarks["existing"].toInt(), 1);
    EXPECT_EQ(bookmarks["deleted"].toInt(), 0);
    EXPECT_TRUE(bookmarks["seconds"].isDouble());
    EXPECT_EQ(bookmarks["records"].toArray().at(0).toObject()["title"].toString(), "书签");

    const Inspection summary = inspect({"--summary", folder, "--ios", "15.4"});
    EXPECT_EQ(summary.exitCode, 0);
    EXPECT_FALSE(summary.output["bookmarks"].toObject().contains("records"));
    EXPECT_EQ(summary.output["bookmarks"].toObject()["existing"].toInt(), 1);

    const Inspection readersOnly = inspect({folder, "--ios", "15.4", "--summary", "--without-chats"});
    EXPECT_EQ(readersOnly.exitCode, 0);
    EXPECT_FALSE(readersOnly.output.contains("wechat"));
    EXPECT_EQ(readersOnly.output["bookmarks"].toObject()["existing"].toInt(), 1);
}

TEST(InspectBackup, PrintsTheChatAccounts)
{
    TempFolder backup;
    writeChatTestAccount(backup.path());
    const Inspection full = inspect({backup.qpath(), "--ios", "15.4"});
    EXPECT_EQ(full.exitCode, 0);
    const QJsonArray accounts = full.output["wechat"].toArray();
    ASSERT_EQ(accounts.size(), 3);
    const auto owner = std::ranges::find_if(
        accounts, [](const QJsonValue &account) { return account.toObject()["userName"].toString() == "wxid_owner"; });
    ASSERT_NE(owner, accounts.end());
    const QJsonArray sessions = (*owner).toObject()["sessions"].toArray();
    const auto alice = std::ranges::find_if(
        sessions, [](const QJsonValue &session) { return session.toObject()["userName"].toString() == "wxid_alice"; });
    ASSERT_NE(alice, sessions.end());
    EXPECT_EQ((*alice).toObject()["existing"].toInt(), 21);
    EXPECT_EQ((*alice).toObject()["deleted"].toInt(), 7);
    EXPECT_EQ((*alice).toObject()["messages"].toArray().size(), 28);
}

TEST(InspectBackup, EndsWellOnAnyFolder)
{
    TempFolder empty;
    const Inspection missing = inspect({QString::fromStdString(empty.path("none")), "--summary"});
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_EQ(missing.output["notes"].toObject()["status"].toInt(), 1);

    BackupFixture garbage;
    garbage.addFile(homeDomain, calendarPath, std::string(5000, '\x13'));
    const Inspection damaged = inspect({QString::fromStdString(garbage.folder()), "--ios", "14.7"});
    EXPECT_EQ(damaged.exitCode, 0);
    EXPECT_EQ(damaged.output["calendar"].toObject()["status"].toInt(), 0);
    // The calendar's store is there and reads as nothing: its events are lost to damage, and the notice says so.
    EXPECT_TRUE(damaged.output["calendar"].toObject()["damaged"].toBool());

    // A calendar whose one page is damaged is named as the notice would name it.
    BackupFixture wrecked;
    const std::string calendar = wrecked.addDatabase(
        homeDomain, calendarPath, "CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY, summary TEXT)");
    constexpr std::int64_t headerSize = 100;
    constexpr std::int64_t pageSize = 4096;
    patchFile(calendar, headerSize, std::string(pageSize - headerSize, '\xa5'));
    const Inspection told = inspect({QString::fromStdString(wrecked.folder()), "--summary", "--without-chats"});
    EXPECT_TRUE(told.output["calendar"].toObject()["damaged"].toBool());
    EXPECT_FALSE(told.output["bookmarks"].toObject()["damaged"].toBool());
}

TEST(InspectBackup, LoadsNoNetworkPhoneOrCryptographyLibraryAtItsStart)
{
    // The analysis downloads nothing and speaks to no phone; each library loaded at the start costs every run its
    // loading, as much as a small backup's whole read.
    QProcess loader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_TRACE_LOADED_OBJECTS", "1");
    loader.setProcessEnvironment(environment);
    loader.start(QCoreApplication::applicationDirPath() + "/inspect-backup", QStringList());
    ASSERT_TRUE(loader.waitForFinished(60000));
    const QString loaded = QString::fromUtf8(loader.readAllStandardOutput());
    ASSERT_TRUE(loaded.contains("libsqlite3")) << loaded.toStdString();
    for (const char *library : {"libcurl", "libimobiledevice", "libusbmuxd", "libcrypto", "libssl"})
        EXPECT_FALSE(loaded.contains(library)) << library;
}

TEST(InspectBackup, UnderstandsItsCommandLine)
{
    const auto options = parseInspectOptions({"dir", "--ios", "14.7", "--summary"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->folder, "dir");
    EXPECT_EQ(options->iosVersion, "14.7");
    EXPECT_TRUE(options->summary);
    for (const std::vector<std::string> &wrong :
         {std::vector<std::string>{}, {"dir", "--ios"}, {"dir", "--unknown"}, {"a", "b"}, {"--summary"}})
        EXPECT_FALSE(parseInspectOptions(wrong));
}

TEST(InspectBackup, PrintsTheMessagesThatReadOfAConversationWithADamagedPage)
{
    TempFolder backup;
    writeChatVolume(backup.path(), 1, 500, 20);
    // Every cell of the conversation's first leaf in its first database made to point at the last one: the keys
    // counted there do not read again.
    const std::string file =
        SampleBackupFiles(backup.path())
            .reserve("AppDomain-com.tencent.xin", "Documents/" + chatHash("wxid_bulk") + "/DB/MM.sqlite");
    const std::int64_t leaf = pagesOf(file, "Chat_" + chatHash("wxid_peer0"), "leaf").front();
    const std::string bytes = readFile(file);
    const size_t start = static_cast<size_t>((leaf - 1) * 4096);
    const size_t cells =
        (static_cast<std::uint8_t>(bytes[start + 3]) << 8) | static_cast<std::uint8_t>(bytes[start + 4]);
    const std::string last = bytes.substr(start + 8 + 2 * (cells - 1), 2);
    std::string pointers;
    for (size_t cell = 0; cell < cells; ++cell)
        pointers += last;
    patchFile(file, static_cast<std::int64_t>(start + 8), pointers);

    const QJsonArray accounts = inspect({backup.qpath(), "--ios", "15.4"}).output["wechat"].toArray();
    ASSERT_EQ(accounts.size(), 1);
    const QJsonArray sessions = accounts.at(0).toObject()["sessions"].toArray();
    const auto peer = std::ranges::find_if(
        sessions, [](const QJsonValue &session) { return session.toObject()["userName"].toString() == "wxid_peer0"; });
    ASSERT_NE(peer, sessions.end());
    // The other databases' messages, three quarters of the conversation, still print.
    EXPECT_GE((*peer).toObject()["messages"].toArray().size(), 370);
}

TEST(InspectBackup, CopiesEachDatabaseWithALogOnceAnAnalysis)
{
    TempFolder backup;
    writeSampleBackup(backup.path());
    writeDemoChats(backup.path());
    const QStringList arguments = {backup.qpath(), "--ios", "15.4", "--summary"};
    const Inspection intact = inspect(arguments);

    // A log beside every database, whose change leaves the records as they were.
    int logs = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(backup.path()))
        if (hasDatabaseHeader(entry.path().string())) {
            addPendingLog(entry.path().string(), "CREATE TABLE pending(a); DROP TABLE pending");
            ++logs;
        }
    ASSERT_GT(logs, 10);
    const auto before = folderContents(backup.path());
    const TempFolder cache;
    const ScopedVariable cacheHome("XDG_CACHE_HOME", cache.path());
    ASSERT_TRUE(createParentDirectories(programTempPath()));
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(inotify_add_watch(watch, programTempPath().c_str(), IN_CREATE), 0);
    const Inspection logged = inspect(arguments);
    const int copies = foldersMade(watch);
    close(watch);

    EXPECT_EQ(copies, logs) << "a database was copied and its log replayed by each of its readers";
    EXPECT_EQ(withoutTimes(logged.output), withoutTimes(intact.output));
    EXPECT_EQ(folderContents(backup.path()), before);
}

TEST(InspectBackup, AMessageWhoseIndexRowWasDeletedInTheLogStaysADeletedMessage)
{
    TempFolder backup;
    writeSampleBackup(backup.path());
    writeDemoChats(backup.path());
    const QStringList arguments = {backup.qpath(), "--ios", "15.4", "--summary"};
    // The messages of the mother's conversation, live and deleted.
    const auto mothersMessages = [&arguments] {
        for (const QJsonValue &account : inspect(arguments).output["wechat"].toArray())
            for (const QJsonValue &session : account.toObject()["sessions"].toArray())
                if (session.toObject()["userName"].toString() == "wxid_mom")
                    return std::pair(session.toObject()["existing"].toInt(), session.toObject()["deleted"].toInt());
        return std::pair(-1, -1);
    };
    const auto before = mothersMessages();
    ASSERT_GT(before.second, 0);
    // Her first deleted message, whose index row the log's newest changes delete too.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(backup.path())) {
        SqliteDb db;
        if (entry.is_regular_file() && db.open(entry.path().string()) &&
            db.tableExists("fts_message_table_2_content")) {
            db.close();
            addPendingLog(entry.path().string(), "DELETE FROM fts_message_table_2_content WHERE docid = 1");
        }
    }
    EXPECT_EQ(mothersMessages(), before) << "the deleted message was lost with its index row";
}
