#include "ios_device/kestra.h"
#include "recovery/scan/device/mobile_device.h"
#include "recovery/scan/scan_facade.h"
#include "recovery/ui/shell/device/device_registry.h"
#include "recovery/ui/shell/device/sync_flag.h"
#include "recovery/ui/shell/messages/window_message.h"
#include "tests/support/widgets.h"
#include "tools/fake_phone/usbmux_daemon.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

/// The main window's stand-in: it keeps the messages in order and answers requests to run on its thread.
class MessageLog : public QObject
{
public:
    MessageLog() { setWindowMessageTarget(this); }
    ~MessageLog() override { setWindowMessageTarget(nullptr); }

    bool event(QEvent *event) override
    {
        if (event->type() != WindowMessage::eventType())
            return QObject::event(event);
        auto *message = static_cast<WindowMessage *>(event);
        ids.push_back(message->id);
        if (message->id == WM_RUN_ON_UI && answerRequests)
            message->request->answer(message->value);
        if (message->id == WM_RUN_ON_UI && keepRequests) {
            message->request->incRef();
            kept.push_back(message->request);
        }
        if (message->id == WM_DEVICE_REMOVED)
            message->device->decRef(); // the layer's reference comes with the removal
        return true;
    }

    std::vector<int> ids;
    bool answerRequests = true;
    /// Requests held back, each with a reference, to be answered later.
    bool keepRequests = false;
    std::vector<SyncFlag *> kept;
};

fake_phone::PhoneSettings phoneNamed(const std::string &name, const std::string &udid, const std::string &type)
{
    fake_phone::PhoneSettings settings;
    settings.deviceName = name;
    settings.udid = udid;
    settings.productType = type;
    return settings;
}

} // namespace

TEST(DeviceRegistry, ModelPicturesFollowTheFamily)
{
    const std::pair<const char *, const char *> cases[] = {
        {"iPhone 11 Pro", "iPhone 12 Pro Max"},
        {"iPhone 12", "iPhone 12 Pro"},
        {"iPad mini 2", "iPad mini 2"},
        {"iPad Pro", "10.5 iPad Pro"},
        {"iPhone SE 2", "iPhone 6"},
        {"iPhone SE2", "iPhone 6"},
        {"", "iPhone 12 Pro Max"},
        {"iPhone XS Max", "iPhone 11 Pro Max"},
    };
    for (const auto &[family, picture] : cases)
        EXPECT_EQ(DeviceRegistry::modelImageNameOf(family), QString(picture)) << family;
}

TEST(DeviceRegistry, ListsPhonesAndTellsTheMainWindowInOrder)
{
    const TempFolder folder;
    const std::string socket = folder.path("usbmuxd");
    fake_phone::UsbmuxDaemon daemon(socket);
    daemon.start();
    setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + socket).c_str(), 1);
    MessageLog window;
    DeviceRegistry &registry = DeviceRegistry::instance();
    const int first = daemon.attach(std::make_shared<fake_phone::FakePhone>(
        phoneNamed("小明的 iPhone", "00008030-00000000000000A1", "iPhone13,2")));
    ASSERT_TRUE(registry.initDeviceLibrary());
    ASSERT_TRUE(waitUntil([&] { return window.ids.size() == 1; }));
    daemon.attach(std::make_shared<fake_phone::FakePhone>(phoneNamed("", "00008030-00000000000000B2", "iPad6,3")));
    ASSERT_TRUE(waitUntil([&] { return window.ids.size() == 2; }));

    AppleDevice *current = registry.currentDevice();
    ASSERT_TRUE(current);
    EXPECT_EQ(registry.displayName(current, false), "小明的 iPhone ( iPhone 12 )");
    EXPECT_EQ(registry.modelText(current), "iPhone 12,  iOS 15.4.1");
    EXPECT_EQ(registry.modelImageName(current, true), "iPhone 12 Pro small");
    EXPECT_EQ(registry.displayName(nullptr, true), "");

    current->incRef(); // held as a scan's checks hold it
    daemon.detach(first);
    ASSERT_TRUE(waitUntil([&] { return window.ids.size() == 3; }));
    EXPECT_EQ(window.ids, (std::vector<int>{WM_DEVICE_ADDED, WM_DEVICE_ADDED, WM_DEVICE_REMOVED}));
    EXPECT_EQ(registry.deviceCount(), 1);
    AppleDevice *second = registry.currentDevice(); // the first remaining phone became current
    ASSERT_TRUE(second);
    EXPECT_EQ(registry.displayName(second, true), "F2LZK0AAN72J"); // no name: the serial number

    // A phone announced again once the checks connected it, but unplugged meanwhile, is not listed anew.
    registry.add(current);
    QCoreApplication::processEvents();
    EXPECT_EQ(registry.deviceCount(), 1);
    EXPECT_EQ(window.ids.size(), 3u);
    current->decRef();
    scanShutdown();
    registry.clear();
}

TEST(SyncFlag, AWorkerWaitsForTheGuiThreadOrItsCancelFlag)
{
    MessageLog window;
    std::atomic<bool> cancel = false;
    std::atomic<int> ranWith = 0;
    std::atomic<bool> answered = false, finished = false;
    std::thread worker([&] {
        answered = SyncFlag::runOnUiThread([&](int argument) { ranWith = argument; }, 7, &cancel);
        finished = true;
    });
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(ranWith, 7);

    window.answerRequests = false;
    finished = false;
    std::thread cancelled([&] {
        answered = SyncFlag::runOnUiThread([&](int argument) { ranWith = argument; }, 9, &cancel);
        finished = true;
    });
    ASSERT_TRUE(waitUntil([&] { return window.ids.size() == 2; }));
    cancel = true;
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }));
    cancelled.join();
    EXPECT_FALSE(answered);
    EXPECT_EQ(ranWith, 7);
}

TEST(SyncFlag, ARequestStillQueuedWhenItsWorkerIsCancelledNeverRuns)
{
    MessageLog window;
    window.answerRequests = false;
    window.keepRequests = true;
    std::atomic<bool> cancel = false, ran = false, answered = true, finished = false;
    std::thread worker([&] {
        answered = SyncFlag::runOnUiThread([&](int) { ran = true; }, 0, &cancel);
        finished = true;
    });
    ASSERT_TRUE(waitUntil([&] { return window.kept.size() == 1; }));
    // The GUI thread comes to the request only after the cancel, before the worker has looked at its flag.
    cancel = true;
    window.kept.front()->answer(0);
    window.kept.front()->decRef();
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(answered);
}
