#pragma once

// How the scan layer reports to the shell: ten slots that the shell fills at start-up. A slot left null is skipped.

#include <atomic>
#include <functional>
#include <string>

class AppleDevice;
class DeviceSession;

struct DeviceUiCallbacks {
    using SessionEnded = void (*)(int kind, DeviceSession *session, int);
    using Progress = void (*)(int quiet, float percent, int *);
    using DeviceChanged = void (*)(AppleDevice *device);
    using SessionResult = void (*)(int kind, std::string *message);
    using RunOnUiThread = void (*)(const std::function<void(int)> &job, int argument, std::atomic<bool> *cancel);

    void *reserved0 = nullptr;
    /// Kind 2: the phone went away during a backup and its partial folder is gone; the receiver destroys the session.
    SessionEnded onSessionEnded = nullptr;
    void *reserved2 = nullptr;
    /// Quiet 0 on every tick of a running session and every real progress report of a backup.
    Progress onProgress = nullptr;
    void *reserved4 = nullptr;
    void *reserved5 = nullptr;
    /// A phone was connected and its properties read; on the device library's notification thread.
    DeviceChanged onDeviceAdded = nullptr;
    /// A phone went away or was replaced by a new entry of itself; the receiver releases the monitor's reference.
    DeviceChanged onDeviceRemoved = nullptr;
    /// Kind 1 finished, 4 failed, with a message the receiver deletes, or null.
    SessionResult onSessionResult = nullptr;
    /// Runs the job on the GUI thread and waits until it ran or the cancel flag is set.
    RunOnUiThread runOnUiThread = nullptr;
};
