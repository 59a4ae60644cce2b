#pragma once

// The analysis of a backup as the product runs it, for a developer to read.

#include "tools/inspect_backup/inspect_options.h"

#include <QJsonObject>

/// Every category of the backup: its reader's status, counts and time taken, and unless a summary is asked for, its
/// records.
[[nodiscard]] QJsonObject inspectBackup(const InspectOptions &options);
