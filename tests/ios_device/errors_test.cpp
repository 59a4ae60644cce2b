#include "ios_device/util/backup_error_code.h"
#include "ios_device/util/c_error.h"
#include "ios_device/util/debug_print.h"
#include "ios_device/util/ferror.h"
#include "platform/device_transport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Collects the debugger lines while it lives.
class DebugLines
{
public:
    DebugLines()
    {
        util::set_debug_sink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~DebugLines() { util::set_debug_sink({}); }
    std::vector<std::string> lines;
};

} // namespace

TEST(CError, FullTextAndDebugLineCarryCodeFileAndLine)
{
    const DebugLines debug;
    const CError error = make_error(error_location("x/y\\f", 1676), error_code::receive_failed, "m %d", 5);
    EXPECT_EQ(error.FullText(), "Error(0xe4000021) at f(1676) Msg: m 5");
    ASSERT_EQ(debug.lines.size(), 1u);
    EXPECT_EQ(debug.lines[0], "CError: 0xe4000021 m 5 \n\t at f:1676\r\n");

    const CError plain(1, "quiet", 0, "f", 1);
    EXPECT_EQ(debug.lines.size(), 1u);
}

TEST(CError, OutsideTextIsNeverTheFormat)
{
    const std::string fromPhone = "%s%n%x";
    const CError error = make_general_error(KESTRA_HERE, "device said: %s", fromPhone.c_str());
    EXPECT_STREQ(error.what(), "device said: %s%n%x");
    EXPECT_EQ(error.code(), error_code::general);
    EXPECT_EQ(error.file(), "errors_test.cpp");
}

TEST(CError, SourceBaseNames)
{
    EXPECT_EQ(error_location("a/b/", 1).file, "b");
    EXPECT_EQ(error_location("x\\y.cpp", 1).file, "y.cpp");
    EXPECT_EQ(error_location("z.cpp", 1).file, "z.cpp");
    EXPECT_EQ(error_location("a\\b/c", 1).file, "c");
    EXPECT_EQ(error_location("a/b\\c", 1).file, "c");
}

TEST(BackupErrorCode, MapsEveryCodeAndSubCode)
{
    struct Case {
        uint32_t code;
        int32_t subCode;
        BackupErrorCode expected;
    };
    const Case cases[] = {
        {0, 5, BackupNoError},
        {error_code::passcode_locked, 0, BackupDeviceLocked},
        {error_code::service_failed, 10, BackupDeviceIoError},
        {error_code::send_failed, 0, BackupDeviceIoError},
        {error_code::receive_failed, 0, BackupDeviceIoError},
        // The computer's device service, not the phone, failed.
        {error_code::receive_failed, transport::kAMDDaemonFailed, BackupDaemonFailed},
        {error_code::service_failed, transport::kAMDDaemonFailed, BackupDaemonFailed},
        {error_code::secure_start_failed, 0, BackupServiceStartFailed},
        {error_code::protocol_unsupported, 0, BackupIosUnsupported},
        {error_code::file_not_open, 0, BackupStoragePathUnusable},
        {error_code::device_reported, 3, BackupAnotherRunning},
        {error_code::device_reported, 17, BackupAnotherRunning},
        {error_code::device_reported, 4, BackupDeviceError4},
        {error_code::device_reported, 100, BackupAnotherRunningBusy},
        {error_code::device_reported, 105, BackupDiskFull},
        {error_code::device_reported, 207, BackupWrongPassword},
        {error_code::device_reported, 212, BackupSetupUnfinished},
        {error_code::device_reported, 5, BackupOtherDeviceError},
        {error_code::wrong_password, 0, BackupUnknown},
        {error_code::general, 0, BackupUnknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(backup_error_code(CError(c.code, "", c.subCode, "f", 1)), c.expected)
            << std::hex << c.code << " " << std::dec << c.subCode;
}

TEST(FileError, MessageNamesPhraseCodeAndSystemText)
{
    const util::ferror error(2, "Can't open file");
    EXPECT_EQ(error.message(),
              "File Operation failed: Can't open file\r\nError details: 0x00000002, " + system_error_text(2));
    EXPECT_FALSE(system_error_text(2).ends_with("\n"));
    EXPECT_EQ(system_error_text(987654), "Error message not available.");
}
