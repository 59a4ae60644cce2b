#pragma once

#include <string>
#include <string_view>

namespace util {

/// Replaces every `from` from left to right; the search goes on behind each inserted text, so a replacement that
/// holds `from` is left as it is. An empty `from` changes nothing.
void replace_all(std::string &text, std::string_view from, std::string_view to);

} // namespace util
