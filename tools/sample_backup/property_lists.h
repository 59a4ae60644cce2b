#pragma once

// The property lists of a backup folder and of its catalogue's records.

#include "tools/sample_backup/sample_records.h"

#include <cstdint>
#include <string>

/// Seconds since 2001-01-01 at which the sample backup was made.
inline constexpr std::int64_t sampleBackupTime = 675734400; // 2022-06-01 00:00:00 UTC

/// The archived file record that the catalogue keeps beside each entry, in binary form.
[[nodiscard]] std::string catalogueFileRecord(const std::string &relativePath, std::uint64_t size, bool isFile,
                                              std::uint64_t inode);

/// Info.plist, as XML.
[[nodiscard]] std::string infoPropertyList(const SampleDevice &device);
/// Status.plist, binary.
[[nodiscard]] std::string statusPropertyList(const SampleDevice &device);
/// Manifest.plist, binary.
[[nodiscard]] std::string manifestPropertyList(const SampleDevice &device);
