#pragma once

// Property lists as the device library sends and receives them: byte buffers to value trees and back.
// Malformed bytes are a general CError naming the buffer's length; a root of another kind than asked for is
// boost::bad_any_cast.

#include "platform/property_list.h"

#include <optional>
#include <string>
#include <string_view>

namespace plist_data {
[[nodiscard]] std::string dictionary_to_bytes(const plist::Dictionary &dictionary);
[[nodiscard]] std::string array_to_bytes(const plist::Array &array);
[[nodiscard]] plist::Dictionary bytes_to_dictionary(std::string_view bytes);
[[nodiscard]] plist::Array bytes_to_array(std::string_view bytes);
} // namespace plist_data

namespace plist_util {
[[nodiscard]] std::string to_binary(const plist::Dictionary &dictionary);
[[nodiscard]] plist::Dictionary to_dictionary(std::string_view bytes);
[[nodiscard]] plist::Array to_array(std::string_view bytes);
/// A phone's answer as a dictionary; none when its bytes are no property list or hold another kind of root.
[[nodiscard]] std::optional<plist::Dictionary> answer_dictionary(std::string_view bytes);
} // namespace plist_util

namespace plist_value {

/// The text of a value, or empty when it holds none.
[[nodiscard]] std::string text(const plist::Value &value);
/// The number of a value holding a 32- or 64-bit integer, or the fallback.
[[nodiscard]] int64_t integer(const plist::Value &value, int64_t fallback = 0);
/// The entry of a dictionary, or an empty value.
[[nodiscard]] const plist::Value &entry(const plist::Dictionary &dictionary, const std::string &key);

} // namespace plist_value
