#pragma once

#include "survey/uninstall.h"

#include <QString>

/// What Quittan exits with when its language file cannot be read: no window is shown. A shell sees 255.
inline constexpr int surveyLanguageMissing = -1;

/// Runs the survey with the language file of `programFolder` and returns the exit code for the uninstaller: 1 to go
/// on, which a shell script reads as failure, 0 when the user cancelled, or surveyLanguageMissing.
[[nodiscard]] int runSurvey(const QString &programFolder, SurveyTimings timings = {});
