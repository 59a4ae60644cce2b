#pragma once

// The device library as the application reaches it, through its flat functions, with a simulated phone behind a
// daemon on a socket of the test's own. The library lives as long as the process, which may run several tests: each
// test subscribes anew and takes only the announcements made since it began.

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
    /// Waits for the attach announcement after the `count`th of this test and returns its handle; null when none
    /// comes.
    [[nodiscard]] void *waitForAttach(size_t count) const;
    [[nodiscard]] bool waitForDetach(void *handle);
    /// How many phones have been announced attached in this test so far: the announcements of a test that ran
    /// before it in the same process are not its own.
    [[nodiscard]] size_t attachCount() const;
    /// Plugs in, and connects, a phone; fails the test when it does not connect.
    void *connected(fake_phone::PhoneSettings settings);
    void unplug();
    /// Subscribes to the phones, whose announcements the test then takes.
    static bool subscribe();
    /// Ends the subscription and the device library's phones, as the program's end does, does `meanwhile`, and
    /// subscribes anew.
    static void subscribeAgain(const std::function<void()> &meanwhile);

    /// Waits until the backup worker, which may still be on its way out after its last report, has ended.
    static void waitUntilIdle(void *handle);
    /// Starts a full backup into the test's "host" folder and waits until its worker has ended.
    std::vector<BackupReport> backUp(void *handle, WorkerReports &reports);

    [[nodiscard]] std::string hostFolder() const { return m_folder.path("host"); }

    /// The announcements of the tests before this one in the same process.
    const size_t m_earlierAttaches;
    TempFolder m_folder;
    std::string m_socket = m_folder.path("usbmuxd");
    fake_phone::UsbmuxDaemon m_daemon{m_socket};
    int m_deviceId = 0;
};
