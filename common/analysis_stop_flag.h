#pragma once

#include <atomic>

/// Set to abandon the running analysis: every reader polls it and returns with what it has read so far.
inline std::atomic<bool> analysisStopFlag = false;

/// The flag that the readers of this thread poll: that of the analysis they read for, where it gave them one, so that
/// readers of an analysis left long ago do not read on once the next analysis clears `analysisStopFlag`.
inline thread_local const std::atomic<bool> *readersStopOfThread = &analysisStopFlag;

[[nodiscard]] inline const std::atomic<bool> &analysisStop()
{
    return *readersStopOfThread;
}

/// The threads of analyses' readers and of chat scans that are running, those left to a disk that hangs included: the
/// window does not wait for them as it goes, and they touch nothing of it once it has gone.
inline std::atomic<int> readerThreadsRunning = 0;

/// Counts its thread in `readerThreadsRunning` while it lives: the first thing a reader's or a scan's thread makes.
struct ReaderThreadCount {
    ReaderThreadCount() { ++readerThreadsRunning; }
    ~ReaderThreadCount() { --readerThreadsRunning; }
    ReaderThreadCount(const ReaderThreadCount &) = delete;
    ReaderThreadCount &operator=(const ReaderThreadCount &) = delete;
};
