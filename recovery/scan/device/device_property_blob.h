#pragma once

// The blob in which the scan layer hands a phone's properties to the shell: a 32-bit little-endian count, then per
// entry the key's length with its terminator, the ASCII key and its 0 byte, the value's length in bytes with its
// terminator, and the value in UTF-16LE with its 0 unit.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

/// A new scan buffer (recovery/scan/scan_buffer.h), exactly as large as its content.
[[nodiscard]] char *writePropertyBlob(const std::unordered_map<std::string, std::string> &properties);

/// The properties of a scan buffer that holds a blob, values in UTF-8; nothing when it is damaged.
[[nodiscard]] std::optional<std::map<std::string, std::string>> readPropertyBlob(const char *blob);
