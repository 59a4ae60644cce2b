#include "ios_device/util/loop_thread.h"

namespace util::event {

loop_thread::~loop_thread() // NOLINT(bugprone-exception-escape): joins with interruption disabled
{
    // Joining is an interruption point: a thread asked to stop must still wait here rather than throw.
    const boost::this_thread::disable_interruption uninterrupted;
    stop();
}

void loop_thread::stop()
{
    if (!m_thread)
        return;
    m_group.remove_thread(m_thread);
    m_thread->interrupt();
    m_thread->join();
    delete m_thread;
    m_thread = nullptr;
}

// An ended thread leaves the group, so that the group's owner never joins a thread twice.
void loop_thread::reap()
{
    if (!m_thread || m_running.load())
        return;
    m_group.remove_thread(m_thread);
    m_thread->join();
    delete m_thread;
    m_thread = nullptr;
}

void loop_thread::start(std::function<void()> body)
{
    if (m_thread && m_running.load())
        return;
    reap();
    m_running = true;
    try {
        m_thread = m_group.create_thread([this, body = std::move(body)] {
            body();
            m_running = false;
        });
    } catch (...) {
        m_running = false;
        throw;
    }
}

} // namespace util::event
