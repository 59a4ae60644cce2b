#pragma once

#include "recovery/scan/device/device_ui_callbacks.h"
#include "recovery/scan/device/mobile_device.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/// The attached phones: it makes an `AppleDevice` of each one the device library announces, connects it at once and
/// tells the shell through the callback table. One per process.
///
/// A phone is connected and read on a thread of its own, so that one that answers slowly or not at all holds up
/// neither the notifications of the others nor their removal; one unplugged meanwhile is never listed.
///
/// Lock order: the device library's manager lock, then the shell's registry mutex, then this monitor's mutex. The
/// monitor never holds its mutex while it calls a slot or the device library.
class DeviceMonitor
{
public:
    DeviceMonitor();
    /// Releases the reference of every device still listed.
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor &) = delete;
    DeviceMonitor &operator=(const DeviceMonitor &) = delete;

    [[nodiscard]] DeviceUiCallbacks *callbacks() { return &m_callbacks; }

    bool subscribe();
    void unsubscribe();

    /// The phone's properties as a blob for the shell, freed with `freePropertyBlob`; null for a device not listed.
    [[nodiscard]] char *serializeDeviceProperties(const AppleDevice *device);

    /// A listed phone that connected only after its plug-in takes the properties read then, and is announced again
    /// through the added slot, so that the shell shows what was read; a phone no longer listed is left alone.
    void connectedLater(AppleDevice *device, DeviceInfo info);

    /// The listed devices, in the order they arrived, each with a reference of the caller's.
    [[nodiscard]] std::vector<RefPtr<AppleDevice>> devices();
    /// The threads connecting phones that it holds: those at work, and at most the last one to have ended.
    [[nodiscard]] size_t attachThreads();

    /// What the device library calls on its notification thread: 1 attached, 2 detached.
    static void onDeviceNotify(void *handle, int event);

private:
    void onDeviceAttached(void *handle);
    void onDeviceDetached(void *handle);
    /// Connects and reads the phone, then lists it unless it went meanwhile.
    void attach(void *handle);
    /// Reads a listed phone that gave none of its values, once it answers; on its attach's thread.
    void readWhenItAnswers(AppleDevice *device);
    /// Makes the change to a phone still listed, under the mutex, and announces it again through the added slot.
    void announcedAgain(AppleDevice *device, const std::function<void()> &change);
    /// Waits for the connections under way; the caller holds no lock.
    void finishAttaches();
    /// Takes the threads whose connection has ended out of the list, for the caller to join; under the mutex.
    [[nodiscard]] std::vector<std::thread> takeEndedAttachers();

    /// How long a phone that gave none of its values rests between two tries to read it.
    static constexpr std::chrono::seconds unreadPause{2};

    std::atomic<bool> m_subscribed = false;
    /// Set while `finishAttaches` waits, under the mutex; the phones still unread are asked nothing more.
    std::atomic<bool> m_finishing = false;
    std::condition_variable m_endingChanged;
    DeviceUiCallbacks m_callbacks;
    std::mutex m_mutex;
    std::vector<AppleDevice *> m_devices;
    /// Handles being connected, each with whether its removal came meanwhile.
    std::vector<std::pair<void *, bool>> m_attaching;
    std::vector<std::thread> m_attachers;
    /// Threads of `m_attachers` that have ended their connection.
    std::vector<std::thread::id> m_endedAttachers;
};
