#pragma once

// How the shell drives the scan layer: set-up and tear-down, the check of the device components, the device
// notifications, backup sessions and the chat-data scan. All on the GUI thread. The layer answers through the
// `DeviceUiCallbacks` table, which the shell fills at start-up.

#include "recovery/scan/device/device_ui_callbacks.h"
#include "recovery/scan/scanner/scanner_kind_list.h"

#include <functional>

class AppleDevice;
class DeviceSession;
struct ScanHistoryRecord;

using ScanFreeFunction = void (*)(char *buffer);
/// Receives the result buffer of a scan, or null; on the scan thread.
using ScanCompletion = std::function<void(char *buffer)>;

/// Clears the temporary folder, opens the application log and creates the device monitor and the scanner manager.
void scanGlobalInit();
/// Frees what `scanGlobalInit` made, in reverse order.
void scanGlobalCleanup();
/// Sets the layer up and loads the device components; false after a message box that says what is missing.
[[nodiscard]] bool scanCheckAppleComponents();
void scanGetFreeFunction(ScanFreeFunction *function);
/// The table inside the device monitor; null before set-up.
[[nodiscard]] DeviceUiCallbacks *scanDeviceCallbacks();
/// Starts the device notifications; false after a message box.
[[nodiscard]] bool scanStartDeviceMonitor();
/// A phone's property blob, freed with `scanFreeBuffer`; null for a phone that is not listed.
[[nodiscard]] char *scanGetDeviceProperties(const AppleDevice *device);
/// Opens or resumes the phone's backup session; null after a message box, or once `userLeft` holds during the
/// checks.
[[nodiscard]] DeviceSession *scanOpenDeviceSession(AppleDevice *device, const std::function<bool()> &userLeft = {});
int scanCancelDeviceSession(DeviceSession *session);
/// Scans the record's backup for chat data on a thread of its own; the record is copied.
int scanStart(const ScanHistoryRecord &record, int options, const ScannerKindList &kinds, ScanCompletion completion);
/// Stops the running scan and waits for it, keeping the GUI thread's events flowing.
void scanStopAndWait();
/// Stops the running scan and waits for none: it delivers nothing and ends by itself.
void scanStopWaitingForNone();
/// The backups of the scans stopped but held by a hung disk.
[[nodiscard]] std::vector<std::string> scanHeldBackups();
/// Stops the scan and the device notifications, shuts the device library down and tears the layer down.
void scanShutdown();
