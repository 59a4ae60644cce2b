#pragma once

// What memory the test process holds, from its status file.

/// The memory the process holds now, in megabytes.
[[nodiscard]] long residentMegabytes();
/// The most memory the process has held since the last `resetPeakMemory`, or since it started, in megabytes.
[[nodiscard]] long peakMegabytes();
/// Starts a new peak at the memory held now.
void resetPeakMemory();
