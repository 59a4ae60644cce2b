#pragma once

// Reading the message arrays of the phone's DeviceLink protocol: element 0 names the message, the rest are its
// parameters.

#include "platform/property_list.h"

#include <cstdint>
#include <string>
#include <vector>

/// Stands for an empty parameter on the wire.
inline constexpr const char *dl_empty_parameter = "___EmptyParameterString___";

/// The index of the first text element at or after `start` equal to `value` (any text when `value` is empty),
/// or -1.
[[nodiscard]] int dl_find_string(const plist::Array &message, int start, const std::string &value);
/// The index of the first dictionary at or after `start`, or -1.
[[nodiscard]] int dl_find_dictionary(const plist::Array &message, int start);
/// The integer elements, in order.
[[nodiscard]] std::vector<int64_t> dl_collect_int64(const plist::Array &message);
/// The message as an XML property list. Raises the general CError when it cannot be written.
[[nodiscard]] std::string dl_to_xml(const plist::Array &message);
