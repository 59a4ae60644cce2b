#pragma once

#include "recovery/history/scan_history_store.h"

#include <functional>
#include <vector>

/// Runs the disk work on a worker thread while the wait spinner covers the main window, so that the window keeps
/// painting and never waits for the disk, and returns once it is done.
void runWhileWaiting(const std::function<void()> &work);

/// Deletes the history folders of these scans on a worker thread while the wait spinner covers the main window, so
/// that the window keeps painting through a deletion of many files and never waits for the disk. The scans whose
/// folder stays; a scan whose path is no history folder loses nothing and is not among them. A folder that stays is
/// logged by the store.
[[nodiscard]] std::vector<ScanHistoryRecord> deleteHistoryFoldersWhileWaiting(std::vector<ScanHistoryRecord> records);
