#pragma once

#include <atomic>

/// Set to abandon the running analysis: every reader polls it and returns with what it has read so far.
inline std::atomic<bool> analysisStopFlag = false;
