#include "ios_device/kestra.h"
#include "tests/ios_device/plugged_phone.h"

#include <QString>

#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace fake_phone;
namespace fs = std::filesystem;

namespace {

constexpr int wrongPassword = 20;

const std::string rightPassword = "Пароль 密码 ü-123";
const std::string otherPassword = "错误的密码";

std::string utf16(const std::string &text)
{
    const QString wide = QString::fromStdString(text);
    return {reinterpret_cast<const char *>(wide.utf16()), static_cast<size_t>(wide.size()) * 2};
}

/// Every file below the folders, where the password would be found if anything logged it.
std::vector<std::pair<std::string, std::string>> filesBelow(const std::vector<std::string> &folders)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto &folder : folders) {
        for (const auto &entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream file(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << file.rdbuf();
            files.emplace_back(entry.path().string(), bytes.str());
        }
    }
    return files;
}

/// Hands the report on, then returns late, as a callback may on a busy machine.
void onEncryptReturningLate(bool encrypted, int result, void *context)
{
    WorkerReports::onEncrypt(encrypted, result, context);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

} // namespace

/// The library's debug lines go to stderr, which these tests keep in a file of their own.
class BackupEncryption : public PluggedPhone
{
public:
    static void SetUpTestSuite()
    {
        ::setenv("LUMENO_DEVICE_DEBUG", "1", 1);
        debugLines = new TempFolder;
        const std::string path = debugLines->write("stderr", "");
        std::fflush(stderr);
        savedStderr = ::dup(STDERR_FILENO);
        FILE *file = std::fopen(path.c_str(), "w");
        ::dup2(::fileno(file), STDERR_FILENO);
        std::fclose(file);
    }
    static void TearDownTestSuite()
    {
        std::fflush(stderr);
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
        delete debugLines;
        debugLines = nullptr;
    }

protected:
    std::pair<bool, int> switchOff(void *handle, const std::string &password)
    {
        WorkerReports reports;
        EXPECT_EQ(ios_device_backup_set_encryption(handle, 0, password.c_str(), &reports, &WorkerReports::onEncrypt),
                  0);
        return reports.encryption();
    }

    static inline TempFolder *debugLines = nullptr;
    static inline int savedStderr = -1;
};

TEST_F(BackupEncryption, OnlyTheRightPasswordSwitchesItOffAndNoLogHoldsEither)
{
    PhoneSettings settings;
    settings.encryptsBackups = true;
    settings.backupPassword = rightPassword;
    const auto phone = plugIn(settings);
    void *handle = waitForAttach(0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ios_device_connect(handle), 0);
    bool encrypts = false;
    EXPECT_EQ(ios_device_backup_will_encrypt(handle, &encrypts), 0);
    EXPECT_TRUE(encrypts);

    EXPECT_EQ(switchOff(handle, otherPassword), std::pair(true, wrongPassword));
    EXPECT_TRUE(phone->encryptsBackups());
    EXPECT_EQ(ios_device_backup_will_encrypt(handle, &encrypts), 0);
    EXPECT_TRUE(encrypts);

    EXPECT_EQ(switchOff(handle, rightPassword), std::pair(false, 0));
    EXPECT_FALSE(phone->encryptsBackups());
    EXPECT_EQ(ios_device_backup_will_encrypt(handle, &encrypts), 0);
    EXPECT_FALSE(encrypts);

    ios_device_unsubscribe();
    ios_device_shutdown();
    std::fflush(stderr);
    const auto files = filesBelow({std::getenv("HOME"), debugLines->path()});
    ASSERT_THAT(files, testing::Contains(testing::Key(testing::HasSubstr(".log"))));
    ASSERT_FALSE(readFile(debugLines->path("stderr")).empty());
    for (const auto &[path, content] : files) {
        for (const std::string &password : {rightPassword, otherPassword}) {
            EXPECT_THAT(content, testing::Not(testing::HasSubstr(password))) << path;
            EXPECT_THAT(content, testing::Not(testing::HasSubstr(utf16(password)))) << path;
        }
    }
}

// A change's report is the last thing its worker does: what is asked for as soon as the report has come, before the
// callback has returned, is taken and not refused as if the phone were still busy.
TEST_F(BackupEncryption, WhatIsAskedForAsSoonAsAChangeHasReportedIsTaken)
{
    PhoneSettings settings;
    settings.encryptsBackups = true;
    settings.backupPassword = rightPassword;
    void *handle = connected(settings);
    ASSERT_NE(handle, nullptr);

    WorkerReports wrong;
    ASSERT_EQ(ios_device_backup_set_encryption(handle, 0, otherPassword.c_str(), &wrong, &onEncryptReturningLate), 0);
    EXPECT_EQ(wrong.encryption(), std::pair(true, wrongPassword));
    WorkerReports right;
    ASSERT_EQ(ios_device_backup_set_encryption(handle, 0, rightPassword.c_str(), &right, &onEncryptReturningLate), 0);
    EXPECT_EQ(right.encryption(), std::pair(false, 0));
    // The scan starts its backup as soon as encryption is off.
    WorkerReports backup;
    EXPECT_EQ(ios_device_backup_start(handle, "", hostFolder().c_str(), 1, &backup, &WorkerReports::onBackup), 0);
    EXPECT_EQ(backup.finalKind(), 3);
    waitUntilIdle(handle);
}
