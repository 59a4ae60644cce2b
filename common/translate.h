#pragma once

// Every visible text is written in Simplified Chinese and goes through T. The build collects the literals inside
// T and T_NOOP, and fails on one that resources/translations/ lacks.

#include <QString>

/// The text in the current language; the source itself when the language file has none.
[[nodiscard]] QString T(const char *source);

/// Marks a source text that is kept, in a table for instance, and given to T later.
[[nodiscard]] constexpr const char *T_NOOP(const char *source)
{
    return source;
}
