#pragma once

#include <QString>

/// What Tellvan exits with when its language file cannot be read: no window is shown. A shell sees 255.
inline constexpr int feedbackLanguageMissing = -1;

/// Runs the feedback program with the files of `programFolder`. 0 at once when another one runs for this user; the
/// window itself ends the process when it closes.
[[nodiscard]] int runFeedback(const QString &programFolder);
