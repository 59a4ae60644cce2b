// bench-phone-backup SOURCE DESTINATION: a simulated phone that serves the backup folder SOURCE is backed up into
// DESTINATION through the device library, exactly as the application calls it. Exits with 0 once the backup has
// finished, 1 when it ended otherwise; for timing the whole path between a phone and the disk.

#include "ios_device/kestra.h"
#include "tools/fake_phone/usbmux_daemon.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int attached = 1;
constexpr int progress = 1;
constexpr int finished = 3;
constexpr auto announcementLimit = std::chrono::seconds(30);

/// What the library's callbacks hand over to the main thread.
struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    void *phone = nullptr;
    int finalKind = -1;
    std::string message;
};

Outcome outcome;

void onNotify(void *handle, int event)
{
    if (event != attached)
        return;
    const std::lock_guard lock(outcome.mutex);
    outcome.phone = handle;
    outcome.changed.notify_all();
}

void onBackup(double, int kind, int, const char *message, void *)
{
    if (kind == progress)
        return;
    const std::lock_guard lock(outcome.mutex);
    outcome.finalKind = kind;
    outcome.message = message ? message : "";
    outcome.changed.notify_all();
}

int fail(const std::string &message)
{
    std::cerr << "bench-phone-backup: " << message << '\n';
    return 1;
}

/// Backs up the phone that is announced first.
int backUpFirstPhone(const std::string &destination)
{
    void *phone = nullptr;
    {
        std::unique_lock lock(outcome.mutex);
        if (!outcome.changed.wait_for(lock, announcementLimit, [] { return outcome.phone != nullptr; }))
            return fail("no phone was announced");
        phone = outcome.phone;
    }
    if (ios_device_connect(phone) != 0)
        return fail("cannot connect to the phone");
    if (ios_device_backup_start(phone, "", destination.c_str(), 1, nullptr, &onBackup) != 0)
        return fail("the backup did not start");
    std::unique_lock lock(outcome.mutex);
    outcome.changed.wait(lock, [] { return outcome.finalKind >= 0; });
    return outcome.finalKind == finished ? 0 : fail("the backup ended with " + outcome.message);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return fail("usage: bench-phone-backup SOURCE DESTINATION");
    const std::string destination = argv[2];
    fs::create_directories(destination);
    std::string socketFolder = (fs::temp_directory_path() / "phone-bench-XXXXXX").string();
    if (!::mkdtemp(socketFolder.data()))
        return fail("cannot make a folder for the daemon's socket");
    const std::string socket = socketFolder + "/usbmuxd";

    int result = 1;
    {
        fake_phone::UsbmuxDaemon daemon(socket);
        daemon.start();
        ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + socket).c_str(), 1);
        fake_phone::PhoneSettings settings;
        settings.backupFolder = argv[1];
        daemon.attach(std::make_shared<fake_phone::FakePhone>(settings));

        result = ios_device_subscribe(&onNotify) ? backUpFirstPhone(destination) : fail("cannot subscribe");
        ios_device_unsubscribe();
        ios_device_shutdown();
        daemon.stop();
    }
    fs::remove_all(socketFolder);
    return result;
}
