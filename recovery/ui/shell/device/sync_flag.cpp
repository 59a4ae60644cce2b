#include "recovery/ui/shell/device/sync_flag.h"

#include "recovery/ui/shell/messages/window_message.h"

#include <chrono>

namespace {

/// How often a waiting worker looks at its cancel flag, which nobody signals.
constexpr auto cancelCheck = std::chrono::milliseconds(200);

} // namespace

bool SyncFlag::runOnUiThread(const std::function<void(int)> &job, int argument, const std::atomic<bool> *cancel)
{
    auto *flag = new SyncFlag(job, cancel);
    flag->incRef(); // the GUI's reference, which the message carries
    auto message = std::make_unique<WindowMessage>(WM_RUN_ON_UI);
    message->value = argument;
    message->request = flag;
    if (!postWindowMessage(std::move(message))) {
        flag->decRef();
        return false;
    }

    bool answered = false;
    {
        std::unique_lock lock(flag->m_mutex);
        while (!flag->m_done && !(cancel && *cancel))
            flag->m_answered.wait_for(lock, cancelCheck);
        answered = flag->m_done;
        flag->m_cancelled = !answered;
    }
    flag->decRef();
    return answered;
}

void SyncFlag::answer(int argument)
{
    {
        // The job may reach into the waiting worker's stack: the worker cannot give up while it runs. Until it has
        // given up, its cancel flag is alive; a request that waited in the queue past the cancel is not run, even
        // before the worker has looked at the flag.
        const std::lock_guard lock(m_mutex);
        if (!m_cancelled && !(m_cancel && *m_cancel)) {
            if (m_job)
                m_job(argument);
            m_done = true;
        }
    }
    m_answered.notify_all();
}

void answerSyncRequest(int argument, SyncFlag *flag)
{
    if (flag)
        flag->answer(argument);
}
