#pragma once

// The text of a note as the Notes app stores it: a gzip-compressed protocol buffer.

#include <optional>
#include <string>
#include <string_view>

/// The inflated bytes of a gzip stream; nothing when the data is no gzip, is cut off, or would inflate beyond any
/// note's size.
[[nodiscard]] std::optional<std::string> inflateGzip(std::string_view data);

/// The bytes of the first length-delimited field of that number in a protocol-buffer message; nothing when the message
/// lacks it or is malformed before it.
[[nodiscard]] std::optional<std::string_view> protobufField(std::string_view message, unsigned fieldNumber);

/// The UTF-8 text of a stored note: inside the document (field 2) its note (field 3) and that note's text (field 2).
/// Empty when the data holds no such text.
[[nodiscard]] std::string noteBodyText(std::string_view storedData);
