#pragma once

#include <string>
#include <string_view>

/// Appends the text percent-encoded: every byte but the unreserved ones, so that no text can add or change fields
/// of a url-encoded form.
void appendFormEncoded(std::string &body, std::string_view text);
