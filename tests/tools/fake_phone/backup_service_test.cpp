#include "tests/tools/fake_phone/device_link_client.h"
#include "tests/tools/fake_phone/phone_harness.h"

#include <gmock/gmock.h>

#include <filesystem>

using namespace fake_phone;
using testing::Each;
using testing::Gt;
using testing::Lt;

namespace {

/// A backup folder as a phone's looks: hashed files in folders, the manifest and status, and an Info.plist that
/// the computer writes itself.
std::map<std::string, std::string> writeServedBackup(const TempFolder &folder)
{
    std::string large(200'000, '\0');
    for (size_t index = 0; index < large.size(); ++index)
        large[index] = static_cast<char>(index * 7 % 251);
    const std::map<std::string, std::string> files{
        {"Manifest.db", "SQLite format 3\0manifest"},        {"Manifest.plist", "<plist>manifest</plist>"},
        {"Status.plist", "<plist>finished</plist>"},         {"0a/0a1b2c3d4e5f60718293a4b5c6d7e8f901234567", large},
        {"ff/ff00000000000000000000000000000000000000", ""}, {"照片/名字 1.txt", "非 ASCII"},
    };
    for (const auto &[name, content] : files)
        folder.write("served/" + name, content);
    folder.write("served/Info.plist", "<plist>old</plist>");
    std::filesystem::create_directories(folder.path("served/empty-folder"));
    return files;
}

} // namespace

class FakePhoneBackup : public PhoneHarness
{
protected:
    struct Connection {
        Device device;
        Lockdown lockdown;
        Service service;
        std::unique_ptr<DeviceLinkClient> client;
    };

    Connection connect(const std::shared_ptr<FakePhone> &phone)
    {
        Connection connection{device(phone->udid()), nullptr, nullptr, nullptr};
        connection.lockdown = session(connection.device.get());
        connection.service = startService(connection.lockdown.get(), "com.apple.mobilebackup2", true);
        EXPECT_TRUE(connection.service);
        connection.client = std::make_unique<DeviceLinkClient>(connection.device.get(), connection.service->port);
        EXPECT_TRUE(connection.client->connected());
        return connection;
    }
};

TEST_F(FakePhoneBackup, ServesItsBackupFolderAsAFullBackup)
{
    const auto served = writeServedBackup(m_folder);
    for (const auto &[format, split] : {std::pair{MessageFormat::Binary, false}, std::pair{MessageFormat::Xml, true}}) {
        SCOPED_TRACE(split ? "XML, split frames" : "binary");
        PhoneSettings settings;
        settings.udid = split ? "phone-xml" : "phone-binary";
        settings.backupFolder = m_folder.path("served");
        settings.messageFormat = format;
        settings.splitFrames = split;
        const auto phone = plugIn(settings);
        const auto connection = connect(phone);
        ASSERT_TRUE(connection.client->handshake());

        const std::string host = m_folder.path("host-" + settings.udid);
        EXPECT_EQ(connection.client->backUp(host, phone->udid()), 0);
        EXPECT_EQ(folderContents(host + "/" + phone->udid()), served);
        EXPECT_TRUE(std::filesystem::is_directory(host + "/" + phone->udid() + "/empty-folder"));
        EXPECT_FALSE(std::filesystem::exists(host + "/" + phone->udid() + "/Snapshot"));
        EXPECT_THAT(connection.client->progress, Each(Gt(1.0)));
        EXPECT_THAT(connection.client->progress, Each(Lt(100.0)));

        ASSERT_TRUE(phone->requests().waitFor("com.apple.mobilebackup2", "DLMessageDisconnect", patience));
        const auto names = phone->requests().names("com.apple.mobilebackup2");
        EXPECT_EQ(names.front(), "DLMessageVersionExchange");
        EXPECT_EQ(names.at(1), "Hello");
        EXPECT_EQ(names.at(2), "Backup");
        const auto escrowBag = phone->requests().last("lockdown", "StartService");
        ASSERT_TRUE(escrowBag);
        EXPECT_EQ(dataOf(item(escrowBag->body.get(), "EscrowBag")), m_daemon.pairRecord(phone->udid())->escrowBag);
    }
}

TEST_F(FakePhoneBackup, SwitchesEncryptionOffOnlyWithTheRightPassword)
{
    PhoneSettings settings;
    settings.encryptsBackups = true;
    settings.backupPassword = "密码 1";
    settings.waits.passwordChange = std::chrono::milliseconds(20);
    const auto phone = plugIn(settings);
    const std::pair<const char *, int64_t> attempts[] = {{"wrong", 207}, {"密码 1", 0}};
    for (const auto &[password, expected] : attempts) {
        const auto connection = connect(phone);
        ASSERT_TRUE(connection.client->handshake());
        ASSERT_TRUE(connection.client->process(Plist::dictionary()
                                                   .set("MessageName", "ChangePassword")
                                                   .set("TargetIdentifier", phone->udid())
                                                   .set("OldPassword", password)));
        const auto reply = connection.client->receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(integerOf(item(firstOfType(reply->get(), PLIST_DICT), "ErrorCode")), expected) << password;
        connection.client->disconnect();

        plist_t value = nullptr;
        ASSERT_EQ(lockdownd_get_value(connection.lockdown.get(), "com.apple.mobile.backup", "WillEncrypt", &value),
                  LOCKDOWN_E_SUCCESS);
        EXPECT_EQ(booleanOf(Plist(value).get()), expected != 0) << password;
    }
    EXPECT_FALSE(phone->encryptsBackups());
}

TEST_F(FakePhoneBackup, TakesTheScriptedStepsAndRecordsWhatTheHostSent)
{
    const auto phone = plugIn();
    const std::string udid = phone->udid();
    UploadItem broken{"broken", udid + "/broken", {}, std::string(100'000, 'x'), "Disk I/O error", Cut::None};
    phone->setBackupScript({
        step::Download{{udid + "/Status.plist", udid + "/Manifest.db", udid + "/later"}},
        step::Upload{{broken, {"kept", udid + "/kept", {}, "kept", {}, Cut::None}}},
        step::Final{105, "Not enough space"},
    });
    const auto connection = connect(phone);
    ASSERT_TRUE(connection.client->handshake());
    const std::string host = m_folder.path("host");
    std::filesystem::create_directories(host + "/" + udid);
    EXPECT_EQ(connection.client->backUp(host, udid, {{udid + "/Status.plist", "status"}}), 105);

    const auto files = phone->requests().files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, udid + "/Status.plist");
    EXPECT_EQ(files[0].content, "status");
    EXPECT_FALSE(files[0].error);
    EXPECT_EQ(files[1].path, udid + "/Manifest.db");
    EXPECT_EQ(files[1].error, "No such file or directory");
    EXPECT_EQ(connection.client->phoneErrors, std::vector<std::string>{"Disk I/O error"});
    EXPECT_EQ(readFile(host + "/" + udid + "/kept"), "kept");
    const auto multiStatus = phone->requests().names("com.apple.mobilebackup2");
    EXPECT_EQ(std::count(multiStatus.begin(), multiStatus.end(), "DLMessageStatusResponse"), 2);
}

TEST_F(FakePhoneBackup, UnpluggingMidFileEndsTheExchange)
{
    const auto phone = plugIn();
    const std::string udid = phone->udid();
    phone->setBackupScript(
        {step::Upload{{{"big", udid + "/big", {}, std::string(300'000, 'y'), {}, Cut::Unplug}}}, step::Final{}});
    const auto connection = connect(phone);
    ASSERT_TRUE(connection.client->handshake());
    const std::string host = m_folder.path("host");
    std::filesystem::create_directories(host + "/" + udid);
    EXPECT_FALSE(connection.client->backUp(host, udid));
    EXPECT_FALSE(phone->accepts(FakePhone::lockdownPort));
    idevice_t gone = nullptr;
    EXPECT_NE(idevice_new(&gone, udid.c_str()), IDEVICE_E_SUCCESS);
}
