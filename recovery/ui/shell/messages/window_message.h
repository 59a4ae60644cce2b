#pragma once

// The reports that other threads send to the main window: one typed event each, posted in order to the window's
// thread and owning what it carries. The numbers are those the program has always used.

#include <QEvent>
#include <QObject>

#include <memory>
#include <string>

class AppleDevice;
class DeviceSession;
class SyncFlag;

enum WindowMessageId {
    WM_DEVICE_ADDED = 1236,
    WM_DEVICE_REMOVED = 1238,
    WM_SESSION_ENDED = 1240,
    WM_BACKUP_PROGRESS = 1242,
    WM_BACKUP_RESULT = 1244,
    WM_SCAN_FINISHED = 1246,
    WM_APP_EXIT = 1248,
    WM_RUN_ON_UI = 1250,
    WM_ANALYSIS_FAILED = 1252,
    WM_SHOW_INSTANCE = 1254,
};

/// One report to the main window. Which fields it fills depends on its id.
class WindowMessage : public QEvent
{
public:
    explicit WindowMessage(WindowMessageId id);
    ~WindowMessage() override;

    [[nodiscard]] static QEvent::Type eventType();

    WindowMessageId id;
    /// WM_DEVICE_ADDED, WM_DEVICE_REMOVED.
    AppleDevice *device = nullptr;
    /// WM_SESSION_ENDED.
    DeviceSession *session = nullptr;
    /// WM_BACKUP_PROGRESS.
    float percent = 0;
    /// WM_BACKUP_RESULT: 1 finished, 4 failed; WM_RUN_ON_UI: the job's argument; WM_SCAN_FINISHED and
    /// WM_ANALYSIS_FAILED: the number of the scan they belong to.
    int value = 0;
    /// WM_BACKUP_RESULT's message.
    std::unique_ptr<std::string> text;
    /// WM_SCAN_FINISHED: a buffer of the scan layer, freed with the message unless taken.
    char *scanBuffer = nullptr;
    /// WM_RUN_ON_UI: the request, holding a reference of its own.
    SyncFlag *request = nullptr;
};

/// The window that receives the messages; while none is set they are dropped.
void setWindowMessageTarget(QObject *target);
[[nodiscard]] bool hasWindowMessageTarget();
/// Posts from any thread; the target's event loop delivers the messages in the order posted. False, with the message
/// freed, when there is no target.
bool postWindowMessage(std::unique_ptr<WindowMessage> message);
