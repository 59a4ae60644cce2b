#pragma once

#include <cstddef>
#include <string_view>

/// The content type that a file part declares, from the extension of its name ("application/unknown" when it has
/// none or the table does not know it). Extensions are matched as written, so "REPORT.ZIP" is unknown.
[[nodiscard]] std::string_view contentTypeForPath(std::string_view path);

/// The content type of an extension without its dot.
[[nodiscard]] std::string_view mimeTypeOf(std::string_view extension);

/// How many extensions the table knows.
[[nodiscard]] std::size_t mimeTypeCount();
