#pragma once

// The scan-result buffer: a 32-bit record count, then each record in its own serialised form.

#include "recovery/backup/scan_results/recovery_info_base.h"

#include <memory>
#include <vector>

/// The size of the buffer that a scan hands over.
inline constexpr size_t scanResultBufferSize = 8 * 1024 * 1024;

using RecoveryInfoList = std::vector<std::unique_ptr<RecoveryInfoBase>>;

/// Appends the records of a buffer in their order. A record of an unknown type, or one that the buffer cuts short,
/// ends the reading: the records read before it are kept. False in that case.
bool readRecoveryInfoList(RecoveryInfoList &records, const char *buffer, size_t length);

/// Writes the count and every record into a new buffer of `scanResultBufferSize` bytes; null when they do not fit.
[[nodiscard]] std::unique_ptr<char[]> writeScanResultBuffer(const RecoveryInfoList &records);

/// Frees a buffer that no one will read, and the account maps that its chat records carry.
void discardScanResultBuffer(std::unique_ptr<char[]> buffer);
