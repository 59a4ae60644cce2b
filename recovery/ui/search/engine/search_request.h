#pragma once

#include <QString>

#include <cstdint>

/// What a chat search looks for: the kind of search, as the character of its tab's digit, and the keyword.
struct SearchRequest {
    /// '0' everything, '1' message texts, '2' friends and senders, '3' chat room names, '4' dates.
    int kind = '0';
    /// Trimmed, one line, not empty, at most 20 characters.
    QString text;
    /// Unique among the requests of the program, so that a link can name the request.
    std::uint64_t id = 0;
};
