#pragma once

#include "recovery/history/scan_history_store.h"

#include <vector>

/// Deletes the history folders of these scans on a worker thread while the wait spinner covers the main window, so
/// that the window keeps painting through a deletion of many files. True when every folder is gone, or never was a
/// history folder. A folder that stays is logged by the store.
[[nodiscard]] bool deleteHistoryFoldersWhileWaiting(std::vector<ScanHistoryRecord> records);
