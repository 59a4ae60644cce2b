#include "platform/device_transport.h"
#include "tests/recovery/main_window/main_window_fixture.h"
#include "tests/support/machine_lateness.h"
#include "tests/support/time_limit.h"
#include "tools/fake_phone/phone_settings.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>

// A lockdown that falls silent once the phone has sent its last file costs the backup's end one wait of the limit
// the program ships with, not one a value: the phone that did not answer the check of its connection fails the
// backup, as the device library's own tests have it, the window answers throughout, and the next scan runs.
TEST_F(MainWindowTest, ALockdownSilentAtTheBackupsEndFailsTheScanAfterOneShippedWaitWhileTheWindowAnswers)
{
    const auto shipped = transport::lockdownReplyLimit;
    ASSERT_EQ(shipped, std::chrono::seconds(30));
    const TimeLimit limit(std::chrono::seconds(120 + 10 * checkedBuildSlowdown));
    auto *devLinked = plugInSample();
    std::atomic<bool> backupAsked = false;
    std::atomic<bool> silent = false;
    std::optional<Stopwatch> silentSince;
    m_phone->requests().watch([&](const fake_phone::Request &request) {
        if (request.channel == "com.apple.mobilebackup2" && request.name == "Backup")
            backupAsked = true;
        // The first value the backup's end asks for.
        if (backupAsked && !silent && request.channel == fake_phone::lockdownService) {
            silent = true;
            m_phone->setFault(fake_phone::lockdownService, fake_phone::ServiceFault::SilentBeforeMessage);
        }
    });
    std::optional<Responsiveness> window;
    window.emplace();
    {
        const MessageBoxResponder boxes;
        click(child<QPushButton>(devLinked, "btnScan"));
        ASSERT_TRUE(waitUntil([&] {
            if (silent && !silentSince)
                silentSince.emplace();
            return browse()->state() != BrowseModels::ScanningDevice;
        }));
        ASSERT_TRUE(silentSince);
        const Span took = silentSince->elapsed();
        const Span longest = window->takeLongest();
        std::printf(
            "[ case ] the backup's end after lockdown fell silent: %s, the window's longest wait %s, boxes: %s\n",
            took.text().c_str(), longest.text().c_str(), qPrintable(boxes.messages.join('|')));
        // One wait, and what the rest of the end takes.
        EXPECT_LT(took.elsewhereMs(), 45'000) << took.text();
        EXPECT_GE(took.ms, 29'000) << took.text();
        EXPECT_LT(longest.ownMs(), 1000 * checkedBuildSlowdown) << longest.text();
        EXPECT_EQ(boxes.messages, QStringList{T("设备IO错误（设备内部空间不足或设备状态异常，请尝试重启设备）。") +
                                              T("\n\n当前操作已中止。")});
    }
    m_phone->requests().watch(nullptr);
    m_phone->setFault(fake_phone::lockdownService, std::nullopt);
    scanUntilAnalysed();
    EXPECT_EQ(ScanHistoryStore::instance().totalCount(), 1);
}
