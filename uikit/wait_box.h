#pragma once

#include <QString>

#include <chrono>
#include <functional>

/// How a wait that the user may give up ended.
enum class WaitEnd { Answered, Ended, Overdue, GaveUp };

/// Lets the window go on until `answered` holds, `ended` holds or `limit` passes. Once `boxDelay` has passed a modal
/// box shows `text` with a Cancel button, which, like the box's close, gives the wait up. A wait answered at once shows
/// nothing.
[[nodiscard]] WaitEnd waitInBox(const QString &text, std::chrono::milliseconds limit,
                                std::chrono::milliseconds boxDelay, const std::function<bool()> &answered,
                                const std::function<bool()> &ended);
