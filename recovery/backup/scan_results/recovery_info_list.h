#pragma once

// The scan-result buffer: a 32-bit record count, then each record in its own serialised form.

#include "recovery/backup/scan_results/recovery_info_base.h"

#include <memory>
#include <vector>

using RecoveryInfoList = std::vector<std::unique_ptr<RecoveryInfoBase>>;

/// Appends the records of a buffer in their order. A record of an unknown type, or one that the buffer cuts short,
/// ends the reading: the records read before it are kept. False in that case.
bool readRecoveryInfoList(RecoveryInfoList &records, const char *buffer, size_t length);

/// The bytes that the count and every record take in a buffer.
[[nodiscard]] size_t scanResultBufferLength(const RecoveryInfoList &records);

/// Writes the count and every record into a buffer of `length` bytes. False, with the buffer's content undefined,
/// when they do not fit.
bool writeScanResultBuffer(const RecoveryInfoList &records, char *buffer, size_t length);

/// The same into a new buffer exactly as large as its content.
[[nodiscard]] std::vector<char> writeScanResultBuffer(const RecoveryInfoList &records);

/// Frees the account maps that the chat records of a buffer nobody will read still carry.
void discardScanResultBuffer(const char *buffer, size_t length);

/// Frees records that never reach a buffer, with the account maps of their chat records.
void discardScanResults(RecoveryInfoList &records);
