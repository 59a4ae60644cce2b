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
    explicit SyncFlag(std::function<void(int)> job) : m_job(std::move(job)) {}

    /// The worker's side: posts the request and waits until the GUI thread answered it or `cancel` is set. True when
    /// it was answered.
    static bool runOnUiThread(const std::function<void(int)> &job, int argument, const std::atomic<bool> *cancel);

    /// The GUI thread's side: runs the job unless the worker gave up waiting. The message that carried the request
    /// holds the GUI's reference and releases it.
    void answer(int argument);

private:
    std::function<void(int)> m_job;
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_done = false;
    std::atomic<bool> m_cancelled = false;
};

/// The GUI thread's answer to a posted request, which may be null. The message that carried it keeps the GUI's
/// reference and releases it when it goes.
void answerSyncRequest(int argument, SyncFlag *flag);
