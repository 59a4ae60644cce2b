#pragma once

// The thread of an event loop: it belongs to the owner's thread group, and starts again after it has ended.

#include <boost/thread/thread.hpp>

#include <atomic>
#include <functional>

namespace util::event {

class loop_thread
{
public:
    explicit loop_thread(boost::thread_group &group) : m_group(group) {}
    ~loop_thread(); // NOLINT(bugprone-exception-escape): joins with interruption disabled
    loop_thread(const loop_thread &) = delete;
    loop_thread &operator=(const loop_thread &) = delete;

    /// Runs `body` on a new thread of the group, unless the thread runs already.
    void start(std::function<void()> body);
    [[nodiscard]] bool running() const { return m_running.load(); }
    /// Interrupts the thread and waits for it to end.
    void stop();

private:
    void reap();

    boost::thread_group &m_group;
    boost::thread *m_thread = nullptr;
    std::atomic<bool> m_running{false};
};

} // namespace util::event
