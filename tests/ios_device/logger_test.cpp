#include "ios_device/util/debug_print.h"
#include "ios_device/util/device_log_setup.h"
#include "ios_device/util/file_utils.h"
#include "ios_device/util/log_line.h"
#include "platform/folders.h"
#include "platform/utf.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <cstdlib>
#include <filesystem>

using namespace kestra_log;

namespace {

// Sends the logs of one test into a folder of its own.
class LogFolder
{
public:
    LogFolder() { ::setenv("XDG_STATE_HOME", m_folder.path().c_str(), 1); }
    ~LogFolder() { close_all_log_writers(); }

    [[nodiscard]] static std::string text(const std::string &path)
    {
        const std::string bytes = readFile(path);
        EXPECT_TRUE(bytes.starts_with("\xFF\xFE"));
        std::u16string units;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8);
        return utf16ToUtf8(units);
    }

private:
    TempFolder m_folder;
};

} // namespace

TEST(Logger, DeviceModulesWriteDatedUtf16FilesAtTheirLevels)
{
    const LogFolder folder;
    const ios_device_log_mgr modules;
    KESTRA_LOG(PRO, backup_log_module).format("dropped %d", 1);
    KESTRA_LOG(APP, backup_log_module).format("kept %s", "备份");
    KESTRA_LOG(PRO, device_log_module).append("protocol");

    const std::string backupFile = get_log_writer(backup_log_module).current_path();
    EXPECT_EQ(util::file_name(backupFile),
              "ios_device_mobilebackup2_" + format_epoch(::time(nullptr), "%Y%m%d") + ".log");
    const std::string backupText = LogFolder::text(backupFile);
    EXPECT_EQ(backupText.find("dropped"), std::string::npos);
    EXPECT_NE(backupText.find("][APP]["), std::string::npos);
    EXPECT_NE(backupText.find("][logger_test.cpp: "), std::string::npos);
    EXPECT_TRUE(backupText.ends_with("]: kept 备份\r\n"));
    EXPECT_NE(LogFolder::text(get_log_writer(device_log_module).current_path()).find("[PRO]"), std::string::npos);
}

TEST(Logger, ASecondProcessGetsTheNextName)
{
    const LogFolder folder;
    KESTRA_LOG(APP, "first").append("one");
    const std::string taken = get_log_writer("first").current_path();
    close_all_log_writers();
    const int other = ::open(taken.c_str(), O_WRONLY);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    KESTRA_LOG(APP, "first").append("two");
    EXPECT_TRUE(get_log_writer("first").current_path().ends_with("(1).log"));
    ::close(other);
}

TEST(Logger, CleanUpKeepsTwoOwnFilesAndSparesOtherModules)
{
    const LogFolder folder;
    const std::string logs = userLogFolder();
    // Oldest first; the second process's "(1)" file counts as one of the module's own.
    const char *own[] = {"ios_device_20200101.log", "ios_device_20200102.log", "ios_device_20200103(1).log",
                         "ios_device_20200104.log", "ios_device_20200105.log"};
    const auto now = std::filesystem::file_time_type::clock::now();
    for (int age = 5; const char *name : own) {
        writeFile(logs + name, "old");
        std::filesystem::last_write_time(logs + name, now - std::chrono::hours(24 * age--));
    }
    for (const char *name : {"ios_device_mobilebackup2_20200101.log", "ios_device_atc_20200101.log"})
        writeFile(logs + name, "other module");
    const ios_device_log_mgr modules;
    KESTRA_LOG(APP, device_log_module).append("new");
    EXPECT_EQ(folderContents(logs).size(), 5u);
    EXPECT_TRUE(std::filesystem::exists(logs + "ios_device_20200105.log"));
    EXPECT_TRUE(std::filesystem::exists(logs + "ios_device_20200104.log"));
    EXPECT_TRUE(std::filesystem::exists(logs + "ios_device_mobilebackup2_20200101.log"));
    EXPECT_TRUE(std::filesystem::exists(logs + "ios_device_atc_20200101.log"));
}

TEST(Logger, PlaceholdersAndNames)
{
    const LogFolder folder;
    log_line line(APP, "noseparator", 7, "Class::Function", "names");
    line.append("x={1} y={2} z={1}").arg("a").arg("b");
    EXPECT_EQ(line.message(), "x=a y=b z=a");
    const std::string fromPhone = "%n%s";
    line.format("%s", fromPhone.c_str());
    EXPECT_TRUE(line.message().ends_with("%n%s"));

    std::vector<std::string> echoed;
    util::set_debug_sink([&](std::string_view text) { echoed.emplace_back(text); });
    line << log_debug_echo;
    util::set_debug_sink({});
    EXPECT_EQ(echoed, std::vector<std::string>{"x=a y=b z=a%n%s\r\n"});
}
