#include "common/analysis_stop_flag.h"
#include "recovery/backup/readers/call_history.h"
#include "tests/recovery/backup/fixture/backup_fixture.h"
#include "tests/recovery/backup/fixture/phone_tables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace {

constexpr const char *callTable = "CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, ZORIGINATED INTEGER, ZDATE "
                                  "TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR, ZLOCATION VARCHAR, ZNAME VARCHAR, "
                                  "ZSERVICE_PROVIDER VARCHAR);";

/// Whether one of this process's open files is that file.
bool isOpenInThisProcess(const std::string &path)
{
    const std::filesystem::path wanted = std::filesystem::canonical(path);
    std::error_code error;
    for (const auto &descriptor : std::filesystem::directory_iterator("/proc/self/fd", error))
        if (std::filesystem::read_symlink(descriptor.path(), error) == wanted)
            return true;
    return false;
}

std::vector<std::string> shown(const CallRecord &call)
{
    return {call.callType, call.name, call.location, call.number, call.duration, call.callTime};
}

} // namespace

TEST(CallHistory, ListsCallsNewestFirstAndNamesCallersFromTheAddressBook)
{
    BackupFixture backup;
    backup.addDatabase(homeDomain, callHistoryPath,
                       std::string(callTable) +
                           "INSERT INTO ZCALLRECORD VALUES"
                           "(1, 1, 600000000, 0.0, '10086', NULL, NULL, 'com.apple.Telephony'),"
                           "(2, 0, 600000100, 0.0, '13812345678', '<<RecentsNumberLocationNotFound>>', NULL, "
                           "'com.apple.Telephony'),"
                           "(3, 1, 600000200, 65.9, 'a@b.c', '北京', 'Zoe', 'com.apple.FaceTime'),"
                           "(4, 0, 600000300, 443045.0, ''' OR 1=1 --', NULL, NULL, 'com.apple.Telephony'),"
                           "(5, 0, 600000400, 5.0, '10086', 'Here', NULL, 'com.apple.Telephony')");
    backup.addDatabase(homeDomain, addressBookPath,
                       std::string(addressBookTables) +
                           "INSERT INTO ABPerson (ROWID, First, Last) VALUES (1, '移动', NULL), (2, 'Li', 'Lei');"
                           "INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES"
                           "(1, 1, 3, 0, 1, '10086'), (2, 2, 3, 0, 1, '138 1234 5678')");

    const CallHistory calls(backup.folder().c_str());
    EXPECT_EQ(calls.status(), 0);
    ASSERT_EQ(calls.recordCount(), 5);
    EXPECT_EQ(calls.existingCount(), 5);
    EXPECT_EQ(calls.deletedCount(), 0);
    const std::vector<std::vector<std::string>> expected = {
        {"0", "移动-", "Here", "10086", "00:00:05", "2020-01-06 18:46:40"},
        {"0", "-", "0", "' OR 1=1 --", "123:04:05", "2020-01-06 18:45:00"},
        {"2", "Zoe", "北京", "a@b.c", "00:01:05", "2020-01-06 18:43:20"},
        {"0", "LiLei", "0", "13812345678", "0", "2020-01-06 18:41:40"},
        {"1", "移动-", "0", "10086", "1", "2020-01-06 18:40:00"},
    };
    for (size_t index = 0; index < expected.size(); ++index)
        EXPECT_EQ(shown(calls.records()[index]), expected[index]) << index;
}

TEST(CallHistory, KeepsCallsUnnamedWithoutAnAddressBook)
{
    BackupFixture backup;
    backup.addDatabase(homeDomain, callHistoryPath,
                       std::string(callTable) +
                           "INSERT INTO ZCALLRECORD VALUES (1, 1, 1, 3600.0, '1', NULL, NULL, '')");
    const CallHistory calls(backup.folder().c_str());
    EXPECT_EQ(calls.status(), 0);
    ASSERT_EQ(calls.recordCount(), 1);
    EXPECT_EQ(calls.existingCount(), 1);
    EXPECT_EQ(shown(calls.records()[0]),
              (std::vector<std::string>{"1", "-", "0", "1", "01:00:00", "2001-01-01 08:00:01"}));
}

TEST(CallHistory, LeavesACallWithoutANumberUnnamed)
{
    BackupFixture backup;
    backup.addDatabase(homeDomain, callHistoryPath,
                       std::string(callTable) +
                           "INSERT INTO ZCALLRECORD VALUES (1, 0, 600000000, 0.0, NULL, NULL, NULL, ''),"
                           "(2, 0, 600000100, 0.0, '-', NULL, NULL, ''), (3, 0, 600000200, 0.0, '', NULL, NULL, '')");
    // A postal address keeps its value in its parts: the value itself is NULL. Both read as "-", as a missing number
    // does. An empty value, such as an e-mail address left blank, is no number either.
    backup.addDatabase(homeDomain, addressBookPath,
                       std::string(addressBookTables) +
                           "INSERT INTO ABPerson (ROWID, First, Last) VALUES (1, 'Home', 'Owner'), (2, 'Dash', 'Man'),"
                           "(3, 'Blank', 'Mail');"
                           "INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES"
                           "(1, 1, 5, 0, 1, NULL), (2, 2, 3, 0, 1, '-'), (3, 3, 4, 0, 1, '')");

    const CallHistory calls(backup.folder().c_str());
    ASSERT_EQ(calls.recordCount(), 3);
    for (const CallRecord &call : calls.records())
        EXPECT_EQ(call.name, "-") << "number '" << call.number << "'";
}

TEST(CallHistory, NamesACallerWhoseSpacedNumberLiesAnywhereInAValue)
{
    BackupFixture backup;
    backup.addDatabase(homeDomain, callHistoryPath,
                       std::string(callTable) + "INSERT INTO ZCALLRECORD VALUES"
                                                "(1, 0, 600000000, 0.0, '13812345678', NULL, NULL, ''),"
                                                "(2, 0, 600000100, 0.0, '+8613812345678', NULL, NULL, ''),"
                                                "(3, 0, 600000200, 0.0, '13812349999', NULL, NULL, ''),"
                                                "(4, 0, 600000300, 0.0, '1391234567', NULL, NULL, '')");
    // The first value shares the number's first eight characters only; the second holds it after its second blank.
    // The last holds a number of ten characters in the spaced form, which only a longer number is looked up in.
    backup.addDatabase(homeDomain, addressBookPath,
                       std::string(addressBookTables) +
                           "INSERT INTO ABPerson (ROWID, First, Last) VALUES (1, 'Near', 'Miss'), (2, 'Wang', 'Wu'),"
                           "(3, 'Intl', 'One'), (4, 'Ten', 'Digits');"
                           "INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES"
                           "(1, 1, 3, 0, 1, '138 1234 0000'), (2, 2, 3, 0, 1, 'WORK: 138 1234 5678 EXT'),"
                           "(3, 3, 3, 0, 1, '+86 1381 2345 678'), (4, 4, 3, 0, 1, 'tel 139 1234 567')");

    const CallHistory calls(backup.folder().c_str());
    ASSERT_EQ(calls.recordCount(), 4);
    EXPECT_EQ(calls.records()[0].name, "-") << "a number of ten characters was looked up in its spaced form";
    EXPECT_EQ(calls.records()[1].name, "-");
    EXPECT_EQ(calls.records()[2].name, "IntlOne");
    EXPECT_EQ(calls.records()[3].name, "WangWu");
}

TEST(CallHistory, ReturnsPromptlyWhenStoppedDuringALargeLoad)
{
    constexpr int storedCalls = 400000;
    BackupFixture backup;
    const std::string database = backup.addDatabase(
        homeDomain, callHistoryPath,
        std::string(callTable) +
            "INSERT INTO ZCALLRECORD WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
            "FROM n WHERE i < " +
            std::to_string(storedCalls) +
            ") SELECT i, i % 2, 600000000 + i, 5.0, '1380000' || i, NULL, NULL, 'com.apple.Telephony' FROM n");

    std::future<int> loaded = std::async(std::launch::async, [&] {
        const CallHistory calls(backup.folder().c_str());
        return calls.recordCount();
    });
    // The reader is loading once it holds the call database open.
    while (!isOpenInThisProcess(database) && loaded.wait_for(std::chrono::seconds(0)) == std::future_status::timeout)
        std::this_thread::yield();
    analysisStopFlag = true;
    const bool returned = loaded.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    analysisStopFlag = false;
    ASSERT_TRUE(returned);
    EXPECT_LT(loaded.get(), storedCalls);
}
