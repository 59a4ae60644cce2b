#pragma once

#include <chrono>
#include <functional>

/// How a wait that the user may give up ended.
enum class WaitEnd { Answered, Ended, Overdue, GaveUp };

/// Lets the window go on until `answered` holds, `ended` holds or `limit` passes. Once `boxDelay` has passed a modal
/// box shows the source text `text` in the current language, with a Cancel button, which, like the box's close, gives
/// the wait up; a language chosen while it shows is what it speaks. A wait answered at once shows nothing.
[[nodiscard]] WaitEnd waitInBox(const char *text, std::chrono::milliseconds limit, std::chrono::milliseconds boxDelay,
                                const std::function<bool()> &answered, const std::function<bool()> &ended);
