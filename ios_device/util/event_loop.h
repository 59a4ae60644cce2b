#pragma once

// A worker thread that runs closures one at a time, in the order they were posted.

#include "ios_device/util/interrupt.h"
#include "ios_device/util/loop_thread.h"

#include <boost/thread/thread.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace util::event {

class event_loop
{
public:
    using closure = std::function<void()>;

    /// The thread will belong to `group`, whose owner stops it by interrupting the group.
    explicit event_loop(boost::thread_group &group) : m_thread(group) {}
    /// Stops the thread first: it works on this object.
    virtual ~event_loop() { m_thread.stop(); }
    event_loop(const event_loop &) = delete;
    event_loop &operator=(const event_loop &) = delete;

    /// Starts the thread unless it runs; a loop that has ended starts again.
    void start();

    /// Queues a closure and returns the queue's length. An empty closure is a CError.
    size_t post(closure work);

    /// Takes the oldest queued closure, if any.
    bool pop(closure &work);

    /// Drops every queued closure without running it.
    void clear();

    /// The flag that the running closure polls; another thread sets reason bits in it to stop that closure.
    [[nodiscard]] interrupt::flag *interruption_flag() const { return m_flag.load(); }

    [[nodiscard]] bool running() const { return m_thread.running(); }

protected:
    /// Runs one closure; an interruption ends only that closure.
    virtual void execute(const closure &work);
    /// Meets each closure still queued when the loop ends; it is dropped without running.
    virtual void discard(closure &work);

private:
    void run();

    loop_thread m_thread;
    std::atomic<interrupt::flag *> m_flag{nullptr};
    std::mutex m_lock;
    std::deque<closure> m_queue;
};

} // namespace util::event
