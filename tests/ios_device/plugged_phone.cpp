#include "tests/ios_device/plugged_phone.h"

#include "ios_device/kestra.h"
#include "tests/support/widgets.h"

#include <cstdlib>
#include <utility>

namespace {

constexpr int attached = 1;
constexpr int detached = 2;
constexpr int progress = 1;
constexpr int startFailed = 0;

// The library announces phones through a plain function, so the announcements are kept here.
struct Announcements {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<void *, int>> events;
};

Announcements &announcements()
{
    static Announcements all;
    return all;
}

void announce(void *handle, int event)
{
    Announcements &all = announcements();
    {
        const std::lock_guard lock(all.mutex);
        all.events.emplace_back(handle, event);
    }
    all.changed.notify_all();
}

std::vector<void *> handlesOf(int event)
{
    std::vector<void *> handles;
    for (const auto &[handle, kind] : announcements().events) {
        if (kind == event)
            handles.push_back(handle);
    }
    return handles;
}

} // namespace

void WorkerReports::onBackup(double percent, int kind, int errorCode, const char *message, void *context)
{
    // Notified under the lock: the waiting test may destroy the reports as soon as it sees the last one.
    auto *reports = static_cast<WorkerReports *>(context);
    const std::lock_guard lock(reports->m_mutex);
    reports->m_reports.push_back({percent, kind, errorCode, message ? message : ""});
    reports->m_changed.notify_all();
}

void WorkerReports::onEncrypt(bool encrypted, int result, void *context)
{
    auto *reports = static_cast<WorkerReports *>(context);
    const std::lock_guard lock(reports->m_mutex);
    reports->m_encryption.emplace_back(encrypted, result);
    reports->m_changed.notify_all();
}

bool WorkerReports::wait(const std::function<bool()> &condition) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, patience, condition);
}

std::vector<BackupReport> WorkerReports::finished() const
{
    EXPECT_TRUE(wait([this] { return !m_reports.empty() && m_reports.back().kind != progress; }));
    const std::lock_guard lock(m_mutex);
    return m_reports;
}

int WorkerReports::finalKind() const
{
    const auto reports = finished();
    return reports.empty() ? -1 : reports.back().kind;
}

bool WorkerReports::waitForProgress() const
{
    return wait([this] { return !m_reports.empty(); });
}

std::pair<bool, int> WorkerReports::encryption() const
{
    EXPECT_TRUE(wait([this] { return !m_encryption.empty(); }));
    const std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_encryption.size(), 1u);
    return m_encryption.empty() ? std::pair{true, -1} : m_encryption.front();
}

PluggedPhone::PluggedPhone() : m_earlierAttaches(handlesOf(attached).size())
{
    m_daemon.start();
    ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + m_socket).c_str(), 1);
    EXPECT_TRUE(subscribe());
}

PluggedPhone::~PluggedPhone()
{
    ios_device_unsubscribe();
    ios_device_shutdown();
    m_daemon.stop();
}

std::shared_ptr<fake_phone::FakePhone> PluggedPhone::plugIn(fake_phone::PhoneSettings settings, fake_phone::Link link)
{
    auto phone = std::make_shared<fake_phone::FakePhone>(std::move(settings));
    m_deviceId = m_daemon.attach(phone, link);
    return phone;
}

size_t PluggedPhone::attachCount() const
{
    const std::lock_guard lock(announcements().mutex);
    return handlesOf(attached).size() - m_earlierAttaches;
}

void *PluggedPhone::waitForAttach(size_t count) const
{
    const size_t index = m_earlierAttaches + count;
    Announcements &all = announcements();
    std::unique_lock lock(all.mutex);
    if (!all.changed.wait_for(lock, patience, [index] { return handlesOf(attached).size() > index; }))
        return nullptr;
    return handlesOf(attached)[index];
}

bool PluggedPhone::waitForDetach(void *handle)
{
    Announcements &all = announcements();
    std::unique_lock lock(all.mutex);
    return all.changed.wait_for(lock, patience, [handle] {
        const auto gone = handlesOf(detached);
        return std::find(gone.begin(), gone.end(), handle) != gone.end();
    });
}

void *PluggedPhone::connected(fake_phone::PhoneSettings settings)
{
    const size_t before = attachCount();
    plugIn(std::move(settings));
    void *handle = waitForAttach(before);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(ios_device_connect(handle), 0);
    return handle;
}

void PluggedPhone::unplug()
{
    m_daemon.detach(m_deviceId);
}

bool PluggedPhone::subscribe()
{
    return ios_device_subscribe(&announce);
}

void PluggedPhone::subscribeAgain(const std::function<void()> &meanwhile)
{
    EXPECT_TRUE(ios_device_unsubscribe());
    meanwhile();
    EXPECT_TRUE(waitUntil([] { return ios_device_shutdown(); }));
    EXPECT_TRUE(subscribe());
}

void PluggedPhone::waitUntilIdle(void *handle)
{
    EXPECT_TRUE(waitUntil([handle] {
        bool running = true;
        return ios_device_backup_is_running(handle, &running) != 0 || !running;
    }));
}

std::vector<BackupReport> PluggedPhone::backUp(void *handle, WorkerReports &reports)
{
    const int started =
        ios_device_backup_start(handle, "", hostFolder().c_str(), 1, &reports, &WorkerReports::onBackup);
    auto all = reports.finished();
    EXPECT_EQ(started != 0, !all.empty() && all.back().kind == startFailed);
    waitUntilIdle(handle);
    return all;
}
