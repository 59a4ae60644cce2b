#pragma once

// The device library as the application reaches it, through its flat functions, with a simulated phone behind a
// daemon on a socket of the test's own. Each test runs in a process of its own, so the library starts once per test.

#include "tests/support/files.h"
#include "tools/fake_phone/usbmux_daemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// Long enough for any step of a healthy exchange on a machine that is busy with much else; only a fault makes a
/// test wait this long.
constexpr std::chrono::seconds patience{90};

/// One report of a backup worker, as the flat interface hands it over.
struct BackupReport {
    double percent = 0;
    int kind = 0;
    int errorCode = 0;
    std::string message;
};

/// The reports of one backup or encryption change, gathered from the worker's thread.
class WorkerReports
{
public:
    static void onBackup(double percent, int kind, int errorCode, const char *message, void *context);
    static void onEncrypt(bool encrypted, int result, void *context);

    /// The reports of the backup once its last report is no progress (1). Fails the test when none comes.
    [[nodiscard]] std::vector<BackupReport> finished() const;
    /// The final kind of the backup: 3 finished, 4 failed, 5 cancelled, 6 disconnected.
    [[nodiscard]] int finalKind() const;
    [[nodiscard]] bool waitForProgress() const;
    /// (encrypted, result) of the encryption change once it has answered.
    [[nodiscard]] std::pair<bool, int> encryption() const;

private:
    [[nodiscard]] bool wait(const std::function<bool()> &condition) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<BackupReport> m_reports;
    std::vector<std::pair<bool, int>> m_encryption;
};

class PluggedPhone : public testing::Test
{
protected:
    PluggedPhone();
    ~PluggedPhone() override;

    /// Plugs in a phone made of these settings and returns it.
    std::shared_ptr<fake_phone::FakePhone> plugIn(fake_phone::PhoneSettings settings,
                                                  fake_phone::Link link = fake_phone::Link::Usb);
    /// Waits for the attach announcement after the `count`th and returns its handle; null when none comes.
    [[nodiscard]] void *waitForAttach(size_t count);
    [[nodiscard]] bool waitForDetach(void *handle);
    /// How many phones have been announced attached so far.
    [[nodiscard]] static size_t attachCount();
    /// Plugs in, and connects, a phone; fails the test when it does not connect.
    void *connected(fake_phone::PhoneSettings settings);
    void unplug();

    /// Waits until the backup worker, which may still be on its way out after its last report, has ended.
    static void waitUntilIdle(void *handle);
    /// Starts a full backup into the test's "host" folder and waits until its worker has ended.
    std::vector<BackupReport> backUp(void *handle, WorkerReports &reports);

    [[nodiscard]] std::string hostFolder() const { return m_folder.path("host"); }

    TempFolder m_folder;
    std::string m_socket = m_folder.path("usbmuxd");
    fake_phone::UsbmuxDaemon m_daemon{m_socket};
    int m_deviceId = 0;
};
