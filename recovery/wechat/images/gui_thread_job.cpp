#include "recovery/wechat/images/gui_thread_job.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// How often a waiter looks at the cancel flag, which nobody signals.
constexpr std::chrono::milliseconds cancelPoll{50};

/// What the waiter and the queued job share; it outlives whichever of them ends last.
struct JobState {
    std::mutex mutex;
    std::condition_variable changed;
    enum { Queued, Running, Done, Dropped } phase = Queued;
    std::function<void()> job;
};

} // namespace

bool runOnGuiThreadAndWait(const std::function<void()> &job, const std::atomic<bool> &cancel)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || cancel)
        return false;
    if (QThread::currentThread() == application->thread()) {
        job();
        return true;
    }
    auto state = std::make_shared<JobState>();
    state->job = job;
    QMetaObject::invokeMethod(
        application,
        [state] {
            {
                const std::lock_guard lock(state->mutex);
                if (state->phase == JobState::Dropped)
                    return;
                state->phase = JobState::Running;
            }
            state->job();
            const std::lock_guard lock(state->mutex);
            state->phase = JobState::Done;
            state->changed.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(state->mutex);
    while (state->phase != JobState::Done) {
        if (cancel && state->phase == JobState::Queued) {
            state->phase = JobState::Dropped;
            return false;
        }
        state->changed.wait_for(lock, cancelPoll);
    }
    return true;
}
