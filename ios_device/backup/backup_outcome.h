#pragma once

// How the end of a backup worker becomes its final report: whatever ends the work, the application hears of it.

#include "ios_device/util/c_error.h"

#include <functional>

namespace backup_outcome {

/// (percent, text, kind, error), as the backup client reports.
using report_fn = std::function<void(double, const char *, int, const CError &)>;

/// Runs the work and reports once: 3 "finished" at 100 when it returns; 6 "disconnect" when the phone went away
/// or the thread was stopped; 5 "cancle" when a stop was asked for (after 6 when both hold); 4 "failed" with the
/// error for a CError, and with a general CError for anything else. True when the work returned.
bool run(const std::function<void()> &work, const std::function<double()> &progress, const report_fn &report);

/// The encryption callback's result for an error: 20 wrong password, 1 another failure, 0 success.
[[nodiscard]] int encrypt_result(const CError &error);

} // namespace backup_outcome
