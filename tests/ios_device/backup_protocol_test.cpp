#include "ios_device/backup/backup_outcome.h"
#include "ios_device/backup/backup_protocol.h"
#include "ios_device/backup/mobile_backup2.h"
#include "ios_device/util/c_error.h"
#include "ios_device/util/device_link.h"
#include "ios_device/util/ferror.h"
#include "tests/ios_device/phone_link.h"
#include "tests/support/files.h"

#include <boost/thread/exceptions.hpp>
#include <gtest/gtest.h>

namespace {

plist::Array receiveArray(message_channel &channel)
{
    plist::Array message;
    if (!channel.receive_plist_array(message))
        throw std::runtime_error("nothing received");
    return message;
}

} // namespace

TEST(BackupProtocol, VersionExchangeReadyAndHello)
{
    PhoneLink link;
    plist::Array versionsOk;
    plist::Array hello;
    link.script([&](message_channel &phone) {
        phone.send_plist_array_binary({std::string("DLMessageVersionExchange"), int64_t{400}, int64_t{0}});
        versionsOk = receiveArray(phone);
        phone.send_plist_array_binary({std::string("DLMessageDeviceReady")});
        hello = receiveArray(phone);
        phone.send_plist_array_binary(
            {std::string("DLMessageProcessMessage"), plist::Dictionary{{"ErrorCode", int64_t{0}}}});
    });
    EXPECT_TRUE(backup_protocol::prepare(*link.computer));
    link.finishScript();
    EXPECT_EQ(dl_collect_int64(versionsOk), (std::vector<int64_t>{300}));
    const auto &body = boost::any_cast<const plist::Dictionary &>(hello.at(1));
    const auto &versions = boost::any_cast<const plist::Array &>(body.at("SupportedProtocolVersions"));
    EXPECT_EQ(boost::any_cast<int64_t>(versions.at(0)), 2);
    EXPECT_DOUBLE_EQ(boost::any_cast<double>(versions.at(1)), 2.0999999046325684);

    PhoneLink old;
    old.phone->send_plist_array_binary({std::string("DLMessageVersionExchange"), int64_t{100}});
    try {
        backup_protocol::prepare(*old.computer);
        FAIL();
    } catch (const CError &error) {
        EXPECT_EQ(error.code(), error_code::protocol_unsupported);
    }
}

TEST(BackupProtocol, RepliesAndTheirErrors)
{
    struct Case {
        plist::Dictionary reply;
        int32_t subCode;
        const char *message;
    };
    const Case failures[] = {
        {{{"ErrorCode", int64_t{207}}, {"ErrorDescription", std::string("wrong")}},
         static_cast<int32_t>(0xE4000009),
         "wrong"},
        {{{"ErrorCode", int64_t{3}}}, 3, "unknown error"},
        {{}, -1, "unknown error"},
    };
    for (const Case &c : failures) {
        try {
            backup_protocol::check_response({std::string("DLMessageProcessMessage"), c.reply});
            ADD_FAILURE();
        } catch (const CError &error) {
            EXPECT_EQ(error.code(), error_code::wrong_password);
            EXPECT_EQ(error.sub_code(), c.subCode);
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    EXPECT_TRUE(backup_protocol::check_response({plist::Dictionary{{"ErrorCode", int64_t{0}}}}));
    EXPECT_FALSE(backup_protocol::check_response({std::string("x")}));
}

TEST(BackupProtocol, PasswordsGoOnlyWhereAsked)
{
    PhoneLink link;
    backup_protocol::send_request(*link.computer, "ChangePassword", "udid", "", "旧密码");
    backup_protocol::send_request(*link.computer, "Backup", "udid");
    const auto change = boost::any_cast<plist::Dictionary>(receiveArray(*link.phone).at(1));
    EXPECT_EQ(boost::any_cast<std::string>(change.at("OldPassword")), "旧密码");
    EXPECT_FALSE(change.contains("NewPassword"));
    EXPECT_FALSE(change.contains("Options"));
    const auto backup = boost::any_cast<plist::Dictionary>(receiveArray(*link.phone).at(1));
    EXPECT_EQ(boost::any_cast<std::string>(backup.at("TargetIdentifier")), "udid");
    EXPECT_FALSE(
        boost::any_cast<bool>(boost::any_cast<const plist::Dictionary &>(backup.at("Options")).at("ForceFullBackup")));
}

TEST(BackupPackage, AnEarlierBackupNeedsAllThreeFiles)
{
    const TempFolder folder;
    bool finished = true;
    EXPECT_FALSE(CMobileBackup2::GetPackageInfo(folder.path(), finished));
    const std::string empty = plist::writeXml(plist::Dictionary{});
    folder.write("Status.plist", plist::writeXml(plist::Dictionary{{"SnapshotState", std::string("uploading")}}));
    folder.write("Info.plist", empty);
    EXPECT_FALSE(CMobileBackup2::GetPackageInfo(folder.path(), finished));
    folder.write("Manifest.plist", empty);
    EXPECT_TRUE(CMobileBackup2::GetPackageInfo(folder.path(), finished));
    EXPECT_FALSE(finished);
    folder.write("Status.plist", plist::writeBinary(plist::Dictionary{{"SnapshotState", std::string("finished")}}));
    EXPECT_TRUE(CMobileBackup2::GetPackageInfo(folder.path(), finished));
    EXPECT_TRUE(finished);
}

TEST(BackupOutcome, EveryEndingIsReportedOnce)
{
    struct Report {
        int kind;
        uint32_t code;
    };
    struct Case {
        const char *name;
        std::function<void()> work;
        std::vector<Report> expected;
    };
    const uint32_t general = error_code::general;
    const Case cases[] = {
        {"finished", [] {}, {{BackupFinished, 0}}},
        {"unplugged",
         [] {
             throw util::interrupt::thread_interrupted{util::interrupt::device_gone, 0};
         },
         {{BackupDisconnected, 0}}},
        {"cancelled",
         [] {
             throw util::interrupt::thread_interrupted{util::interrupt::stop_requested, 0};
         },
         {{BackupCancelled, 0}}},
        {"both",
         [] {
             throw util::interrupt::thread_interrupted{3, 0};
         },
         {{BackupDisconnected, 0}, {BackupCancelled, 0}}},
        {"thread stopped", [] { throw boost::thread_interrupted(); }, {{BackupDisconnected, 0}}},
        {"device error",
         [] { throw CError(error_code::device_reported, "full", 105, "f", 1); },
         {{BackupFailed, error_code::device_reported}}},
        {"file error", [] { throw util::ferror(28, "File write failed"); }, {{BackupFailed, general}}},
        {"bad cast", [] { (void)boost::any_cast<int>(plist::Value(std::string("x"))); }, {{BackupFailed, general}}},
        {"anything", [] { throw 5; }, {{BackupFailed, general}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Report> reports;
        const bool finished = backup_outcome::run(
            c.work, [] { return 42.0; },
            [&](double percent, const char *, int kind, const CError &error) {
                EXPECT_EQ(percent, kind == BackupFinished ? 100.0 : 42.0);
                reports.push_back({kind, error.code()});
            });
        EXPECT_EQ(finished, c.expected.front().kind == BackupFinished);
        ASSERT_EQ(reports.size(), c.expected.size());
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].kind, c.expected[i].kind);
            EXPECT_EQ(reports[i].code, c.expected[i].code);
        }
    }
}

TEST(BackupOutcome, EncryptionResults)
{
    EXPECT_EQ(backup_outcome::encrypt_result(CMobileBackup2::no_error()), 0);
    EXPECT_EQ(backup_outcome::encrypt_result(CError(error_code::wrong_password, "", 207, "f", 1)), 20);
    EXPECT_EQ(backup_outcome::encrypt_result(CError(error_code::general, "", 0, "f", 1)), 1);
}
