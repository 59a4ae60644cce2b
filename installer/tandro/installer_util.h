#pragma once

// The helpers of the installer library that the device library's utilities do not have: what to call this system,
// a lasting id for it, random ids and form bodies.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace util {

/// The running system's name, PRETTY_NAME of /etc/os-release, else the kernel's name and release.
[[nodiscard]] std::string windows_product_name();

/// " x64" on a 64-bit machine, " x86" on any other.
[[nodiscard]] std::string machine_bits_suffix();

/// A lasting id of this computer in GUID form, derived from /etc/machine-id so that the raw id never leaves the
/// computer; without one, 16 upper-case hexadecimal digits of the processor's signature, or "unknown".
[[nodiscard]] std::string machine_id();

/// The same, from a given machine id text; empty when the text is.
[[nodiscard]] std::string machine_id_from(std::string_view machineIdText);

/// A new random UUID in the 36-character form, upper-cased when asked, without its dashes unless kept.
[[nodiscard]] std::string uuid_text(bool upperCase, bool keepDashes);

using form_fields = std::vector<std::pair<std::string, std::string>>;

/// "key=value" of each pair whose key and value are both non-empty, joined by "&", both percent-encoded.
[[nodiscard]] std::string join_form_fields(const form_fields &fields);

} // namespace util
