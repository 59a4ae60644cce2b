#pragma once

#include "common/ref_base.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

/// A job that a worker has the GUI thread run, and waits for. Both sides hold a reference; the last frees it.
class SyncFlag : public RefBase
{
public:
    SyncFlag(std::function<void(int)> job, const std::atomic<bool> *cancel) : m_job(std::move(job)), m_cancel(cancel) {}

    /// The worker's side: posts the request and waits until the GUI thread answered it or `cancel` is set. True when
    /// it was answered.
    static bool runOnUiThread(const std::function<void(int)> &job, int argument, const std::atomic<bool> *cancel);

    /// The GUI thread's side: runs the job unless the worker gave up waiting or has been cancelled meanwhile. The
    /// message that carried the request holds the GUI's reference and releases it.
    void answer(int argument);

private:
    std::function<void(int)> m_job;
    /// The worker's cancel flag, which lives as long as the worker waits; null when it has none.
    const std::atomic<bool> *m_cancel;
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_done = false;
    std::atomic<bool> m_cancelled = false;
};

/// The GUI thread's answer to a posted request, which may be null. The message that carried it keeps the GUI's
/// reference and releases it when it goes.
void answerSyncRequest(int argument, SyncFlag *flag);
