#include "tests/recovery/ui/chat/scanned/scanned_chats.h"

#include "recovery/backup/backup_index.h"
#include "recovery/backup/scan_host.h"
#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/scan_wx.h"
#include "tests/recovery/wechat/folder_scan.h"
#include "tools/sample_backup/sample_database.h"
#include "tools/sample_chats/sample_backup_files.h"
#include "tools/sample_chats/sample_chats.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <tuple>

std::vector<char> chatScanBuffer(const std::string &backupFolder, int scans)
{
    RecoveryInfoList results;
    for (int scan = 0; scan < scans; ++scan) {
        FolderScan host(backupFolder);
        ScanWx scanner;
        EXPECT_TRUE(scanner.run(4, &host));
        for (auto &record : scanner.takeResults())
            results.push_back(std::move(record));
    }
    return writeScanResultBuffer(results);
}

namespace {

/// Inserts text messages into Bob's chat: (id, time, text).
void addBobMessages(const std::string &backupFolder,
                    const std::vector<std::tuple<int, std::int64_t, std::string>> &rows)
{
    SampleBackupFiles files(backupFolder);
    SampleDatabase mm(
        files.reserve("AppDomain-com.tencent.xin", "Documents/" + chatHash("wxid_owner") + "/DB/MM.sqlite"),
        SampleDatabase::Opening::Keep);
    std::string sql = "BEGIN;";
    for (const auto &[id, time, text] : rows)
        sql += "INSERT INTO \"Chat_" + chatHash("wxid_bob") + "\" VALUES(" + std::to_string(id) + ", " +
               std::to_string(time) + ", " + std::to_string(id % 2) + ", 1, '" + text + "');";
    mm.execute(sql + "COMMIT;");
}

} // namespace

void addUnreadableBobMessage(const std::string &backupFolder, int id, std::int64_t time)
{
    const std::string path =
        SampleBackupFiles(backupFolder)
            .reserve("AppDomain-com.tencent.xin", "Documents/" + chatHash("wxid_owner") + "/DB/MM.sqlite");
    const std::string table = "Chat_" + chatHash("wxid_bob");
    std::vector<std::int64_t> overflow;
    {
        SampleDatabase mm(path, SampleDatabase::Opening::Keep);
        mm.execute("INSERT INTO \"" + table + "\" VALUES(" + std::to_string(id) + ", " + std::to_string(time) +
                   ", 0, 1, '" + std::string(20000, 'x') + "')");
        sqlite3_stmt *pages = nullptr;
        sqlite3_prepare_v2(mm.handle(), "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'overflow'", -1,
                           &pages, nullptr);
        sqlite3_bind_text(pages, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(pages) == SQLITE_ROW)
            overflow.push_back(sqlite3_column_int64(pages, 0));
        sqlite3_finalize(pages);
    }
    ASSERT_FALSE(overflow.empty());
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (const std::int64_t page : overflow) {
        file.seekp((page - 1) * 4096);
        file.write(std::string(4096, '\xff').data(), 4096);
    }
}

void addLongChat(const std::string &backupFolder, int added)
{
    std::vector<std::tuple<int, std::int64_t, std::string>> rows;
    for (int id = 100; id < 100 + added; ++id)
        rows.emplace_back(id, 1800000000LL + 60LL * id + (id % 7 == 0 ? id : 0), "long " + std::to_string(id));
    addBobMessages(backupFolder, rows);
}

void addTimedMessages(const std::string &backupFolder, const std::vector<std::int64_t> &times)
{
    std::vector<std::tuple<int, std::int64_t, std::string>> rows;
    int id = 5000;
    for (const std::int64_t time : times)
        rows.emplace_back(id++, time, "at " + std::to_string(time));
    addBobMessages(backupFolder, rows);
}

void addBobMessage(const std::string &backupFolder, int id, std::int64_t time, int type, const std::string &content)
{
    SampleBackupFiles files(backupFolder);
    SampleDatabase mm(
        files.reserve("AppDomain-com.tencent.xin", "Documents/" + chatHash("wxid_owner") + "/DB/MM.sqlite"),
        SampleDatabase::Opening::Keep);
    mm.execute("INSERT INTO \"Chat_" + chatHash("wxid_bob") + "\" VALUES(" + std::to_string(id) + ", " +
               std::to_string(time) + ", 1, " + std::to_string(type) + ", " + sqlText(content) + ")");
}

std::string bobMediaFile(const std::string &backupFolder, const char *folder, int id, const char *extension)
{
    const std::string path = SampleBackupFiles(backupFolder)
                                 .reserve("AppDomain-com.tencent.xin", "Documents/" + chatHash("wxid_owner") + "/" +
                                                                           folder + "/" + chatHash("wxid_bob") + "/" +
                                                                           std::to_string(id) + "." + extension);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return path;
}

TempFolder *ScannedChats::backup = nullptr;

void ScannedChats::SetUpTestSuite()
{
    backup = new TempFolder;
    writeChatTestAccount(backup->path());
}

void ScannedChats::TearDownTestSuite()
{
    delete backup;
}

void ScannedChats::SetUp()
{
    const std::vector<char> buffer = chatScanBuffer(backup->path());
    RecoveryInfoList records;
    ASSERT_TRUE(readRecoveryInfoList(records, buffer.data(), buffer.size()));
    ASSERT_EQ(records.size(), 1u);
    map = static_cast<RI_TencentWx &>(*records[0]).accountMap();
    ASSERT_TRUE(map);
}

void ScannedChats::TearDown()
{
    freeWxAccountMap(map);
}

WxSession &ScannedChats::session(const std::string &peer)
{
    return map->find("wxid_owner")->sessions.at(peer);
}
