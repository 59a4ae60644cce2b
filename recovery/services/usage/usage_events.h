#pragma once

// The usage events that the program reports to the statistics collector, when Service.ini names one. Every event but
// "Run" is sent on a thread of its own, so that the interface never waits for the network. Call them on the GUI
// thread.

#include "recovery/history/scan_history_store.h"

#include <QString>

#include <functional>
#include <string>

/// Where composed events go: the statistics client, or a test's recorder.
using UsageEventSink =
    std::function<void(const std::string &category, const std::string &action, const std::string &label)>;
/// Replaces the sink; an empty one restores the statistics client.
void setUsageEventSink(UsageEventSink sink);

/// 0 reports scan outcomes as "Scan" events, anything else as "Analysis" events.
void setScanEventMode(int mode);
void setScanEventDevice(const QString &udid, const QString &model);

/// How the run ended, sent at once; only on the first run of a day, or when the history never loaded.
void trackRun(int status);
/// kind: 1 cancelled during the backup, 2 cancelled during the analysis, 3 failed, 4 succeeded.
void trackScanResult(int kind, const std::string &errorText, bool recorded, int minutes,
                     const std::string &storageText);
void trackClick(const std::string &control);
void trackExport(bool succeeded, const std::string &errorText, const QString &categoryName, int itemCount,
                 int selectedCount);
void trackDeleteHistory(int all, bool succeeded, const std::string &errorText, const ScanHistoryRecord &record);

/// The operating system's name with " 64bit" or " 32bit".
[[nodiscard]] QString osNameWithBits();
/// The Windows release the program runs on; "Others" here.
[[nodiscard]] QString windowsVersionName();
/// The record's model and iOS version, as "iPhone 12,  iOS 15.4".
[[nodiscard]] QString deviceDisplayText(const ScanHistoryRecord &record);
/// The phone's identifier that names the folder of a record's backup: the last folder of its path.
[[nodiscard]] QString backupFolderDeviceId(const ScanHistoryRecord &record);
