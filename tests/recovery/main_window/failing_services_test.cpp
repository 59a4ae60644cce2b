#include "ios_device/device/ios_device.h"
#include "platform/device_transport.h"
#include "recovery/ui/shell/scan_page/browse_models.h"
#include "tests/recovery/main_window/main_window_fixture.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"
#include "tools/fake_phone/phone_settings.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using fake_phone::ServiceFault;

/// A button of its own that is clicked every 50 ms; the longest time between two answered clicks tells whether
/// the window went on answering.
class ClickProbe
{
public:
    ClickProbe()
    {
        m_button.setObjectName("probe");
        m_button.show();
        QObject::connect(&m_button, &QPushButton::clicked,
                         [this] { longestGapMs = std::max(longestGapMs, m_sinceLast.restart()); });
        QObject::connect(&m_timer, &QTimer::timeout, [this] { click(&m_button); });
        m_sinceLast.start();
        m_timer.start(clickMs);
    }

    qint64 longestGapMs = 0;

private:
    static constexpr int clickMs = 50;
    QPushButton m_button{"probe"};
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
};

/// How a scan of a phone whose service fails ends.
enum class Ending {
    /// A box says what failed.
    Box,
    /// The service's answers are not needed: the backup goes on without them.
    Finished,
    /// The phone may be waiting for its owner's passcode, for as long as it likes: the user leaves the page.
    Leave,
};

struct FaultCase {
    const char *service;
    ServiceFault fault;
    Ending ending;
    /// The stall limit of one second, the second in which a dropped connection waits for the phone's removal, and
    /// the steps of a small backup; the lockdown client's own wait of 30 s a call is not shortened.
    int limitMs = 15'000;
};

const char *faultName(ServiceFault fault)
{
    switch (fault) {
    case ServiceFault::HangUp: return "HangsUp";
    case ServiceFault::SilentBeforeMessage: return "IsSilentBeforeAnAnswer";
    case ServiceFault::SilentMidMessage: return "IsSilentInAnAnswer";
    case ServiceFault::Garbage: return "AnswersGarbage";
    }
    return "";
}

std::string caseName(const FaultCase &fault)
{
    std::string service = fault.service;
    std::string name;
    bool upper = true;
    for (const char c : service.substr(service.rfind('.') + 1)) {
        if (c == '_') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name + faultName(fault.fault);
}

std::vector<FaultCase> allCases()
{
    const std::vector<std::pair<const char *, Ending>> services{
        {fake_phone::lockdownService, Ending::Box},          {"com.apple.afc", Ending::Box},
        {"com.apple.mobileactivationd", Ending::Box},        {"com.apple.mobile.installation_proxy", Ending::Box},
        {"com.apple.springboardservices", Ending::Finished}, {"com.apple.mobilebackup2", Ending::Box},
    };
    std::vector<FaultCase> cases;
    for (const auto &[service, ending] : services)
        for (const ServiceFault fault : {ServiceFault::HangUp, ServiceFault::SilentBeforeMessage,
                                         ServiceFault::SilentMidMessage, ServiceFault::Garbage}) {
            const bool passcodeWait =
                std::string_view(service) == "com.apple.mobilebackup2" && fault == ServiceFault::SilentBeforeMessage;
            const bool silentLockdown = std::string_view(service) == fake_phone::lockdownService &&
                                        fault != ServiceFault::HangUp && fault != ServiceFault::Garbage;
            cases.push_back({service, fault, passcodeWait ? Ending::Leave : ending, silentLockdown ? 120'000 : 15'000});
        }
    return cases;
}

class FailingService : public MainWindowTest, public ::testing::WithParamInterface<FaultCase>
{
protected:
    void SetUp() override
    {
        CIOSCDevice::service_timing.stall_limit = std::chrono::seconds(1);
        transport::afcReplyLimit = std::chrono::seconds(1);
        MainWindowTest::SetUp();
    }

    void TearDown() override
    {
        MainWindowTest::TearDown();
        CIOSCDevice::service_timing = m_usual;
        transport::afcReplyLimit = m_usualAfcLimit;
    }

    [[nodiscard]] QPushButton *scanButton() const
    {
        return child<QPushButton>(child<QWidget>(m_window.get(), "devLinked"), "btnScan");
    }

    /// Waits up to `limitMs` from the clock's start for the condition and says when it held.
    static std::optional<qint64> timeUntil(const QElapsedTimer &clock, const std::function<bool()> &condition,
                                           int limitMs)
    {
        if (!QTest::qWaitFor(condition, static_cast<int>(std::max<qint64>(limitMs - clock.elapsed(), 0))) &&
            !condition())
            return std::nullopt;
        return clock.elapsed();
    }

    const channel_timing m_usual = CIOSCDevice::service_timing;
    const std::chrono::milliseconds m_usualAfcLimit = transport::afcReplyLimit;
};

constexpr int leaveLimitMs = 2'000;
// The sanitizers make every step of the GUI thread several times slower: what the window must answer within grows
// with them, and the plain build holds it to the second.
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 answerLimitMs = 4'000;
#else
constexpr qint64 answerLimitMs = 1'000;
#endif

} // namespace

TEST_P(FailingService, TheWindowAnswersTheScanSaysWhatFailedAndTheNextScanRuns)
{
    const FaultCase fault = GetParam();
    // The case's own limit and that of the small backup that follows it.
    const TimeLimit limit(std::chrono::seconds(fault.limitMs / 1000 + 45));
    const std::string served = m_folder.path("served");
    writeSampleBackup(served);
    fake_phone::PhoneSettings settings;
    settings.apps = {{"com.example.app", "icon"}};
    plugIn(served, settings);
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));

    m_phone->setFault(fault.service, fault.fault);
    std::optional<qint64> ended;
    qint64 longestGap = 0;
    {
        const ClickProbe probe;
        MessageBoxResponder boxes;
        QElapsedTimer clock;
        clock.start();
        click(scanButton());
        switch (fault.ending) {
        case Ending::Box:
            ended = timeUntil(
                clock, [&] { return !boxes.messages.isEmpty() && browse()->state() != BrowseModels::ScanningDevice; },
                fault.limitMs);
            ASSERT_TRUE(ended) << "no box";
            EXPECT_FALSE(boxes.messages.front().isEmpty());
            EXPECT_LE(*ended, fault.limitMs);
            std::printf("[ box ] %s: %s\n", caseName(fault).c_str(), qPrintable(boxes.messages.front()));
            break;
        case Ending::Finished:
            ended = timeUntil(
                clock, [&] { return browse()->state() == BrowseModels::AllLoaded; }, fault.limitMs);
            ASSERT_TRUE(ended) << "the scan did not finish";
            EXPECT_LE(*ended, fault.limitMs);
            break;
        case Ending::Leave: {
            const auto names = [&] { return m_phone->requests().names(fault.service); };
            ASSERT_TRUE(waitUntil([&] { return !names().empty() && names().back() == "fault"; }));
            ASSERT_EQ(browse()->state(), BrowseModels::ScanningDevice);
            clock.restart();
            click(child<QPushButton>(browse(), "btnRet"));
            ended = timeUntil(
                clock, [&] { return browse()->state() != BrowseModels::ScanningDevice; }, leaveLimitMs);
            ASSERT_TRUE(ended) << "leaving the page did not end the scan";
            EXPECT_LE(*ended, leaveLimitMs);
            break;
        }
        }
        longestGap = probe.longestGapMs;
    }
    std::printf("[ case ] %s: ended after %lld ms, longest wait for a click %lld ms\n", caseName(fault).c_str(),
                static_cast<long long>(*ended), static_cast<long long>(longestGap));
    EXPECT_LT(longestGap, answerLimitMs);

    m_phone->setFault(fault.service, std::nullopt);
    {
        const MessageBoxResponder boxes;
        ASSERT_TRUE(waitUntil([&] {
            if (devLinked->isVisible() && browse()->state() != BrowseModels::ScanningDevice)
                click(scanButton());
            return browse()->state() == BrowseModels::AllLoaded;
        })) << qPrintable(boxes.messages.join('\n'));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryServiceAndWay, FailingService, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return caseName(info.param); });

TEST_F(MainWindowTest, APhoneShowsAgainAfterUsbmuxdRestarts)
{
    const std::string served = m_folder.path("served");
    writeSampleBackup(served);
    plugIn(served);
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));

    // Desktops stop usbmuxd at the last unplug and start it at the next plug-in.
    m_daemon.stop();
    ASSERT_TRUE(waitUntil([&] { return !devLinked->isVisible(); }));
    m_daemon.start();
    ASSERT_TRUE(waitUntil([&] { return devLinked->isVisible(); }));

    click(child<QPushButton>(devLinked, "btnScan"));
    EXPECT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }));
}
