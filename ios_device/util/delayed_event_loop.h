#pragma once

// A worker thread that runs named closures at their due time, and again at their interval until they are done.

#include "ios_device/util/loop_thread.h"

#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace util::event {

class delayed_event_loop
{
public:
    /// The work; true means done.
    using closure = std::function<bool()>;

    explicit delayed_event_loop(boost::thread_group &group) : m_thread(group) {}
    /// Stops the thread first: it works on this object.
    virtual ~delayed_event_loop() { m_thread.stop(); }
    delayed_event_loop(const delayed_event_loop &) = delete;
    delayed_event_loop &operator=(const delayed_event_loop &) = delete;

    /// Starts the thread unless it runs; a loop that has ended starts again.
    void start();

    /// Schedules a task first due after `interval` milliseconds, for at most `runs` runs (-1 without limit).
    /// Returns the number of tasks held. An empty closure is a CError.
    size_t post(const std::string &name, uint32_t interval, int32_t runs, closure work);
    size_t post_delayed(const std::string &name, uint32_t interval, int32_t runs, closure work)
    {
        return post(name, interval, runs, std::move(work));
    }
    /// The same, due at the next pass; `interval` only spaces the later runs.
    size_t post_now(const std::string &name, uint32_t interval, int32_t runs, closure work);

    /// Removes, at the next pass and without running them, the tasks of that name ("*" for all). Returns how many.
    size_t discard(const std::string &name);
    /// Makes the tasks of that name ("*" for all) due at the next pass. Returns how many.
    size_t run_now(const std::string &name);

    [[nodiscard]] size_t size() const;
    [[nodiscard]] bool running() const { return m_thread.running(); }

    /// One pass: runs every due task, outside the lock.
    void run_due();

protected:
    virtual bool execute(const closure &work);

private:
    struct delayed_task {
        int32_t id = 0;
        int32_t remaining = 0;
        uint32_t interval = 0;
        uint64_t due = 0;
        std::string name;
        closure work;
    };

    size_t schedule(const std::string &name, uint32_t interval, int32_t runs, closure work, bool dueNow);
    template <class Change>
    size_t changeNamed(const std::string &name, Change change);
    [[nodiscard]] bool discarded(const delayed_task &task) const;
    void run();

    loop_thread m_thread;
    mutable std::recursive_mutex m_lock;
    std::map<int32_t, std::shared_ptr<delayed_task>> m_tasks;
};

} // namespace util::event
