#include "ios_device/util/delayed_event_loop.h"

#include "ios_device/util/c_error.h"
#include "ios_device/util/debug_print.h"
#include "ios_device/util/thread_support.h"

#include <vector>

namespace util::event {
namespace {

constexpr auto idlePause = boost::chrono::milliseconds(50);
constexpr std::string_view everyTask = "*";

} // namespace

void delayed_event_loop::start()
{
    m_thread.start([this] { run(); });
}

size_t delayed_event_loop::schedule(const std::string &name, uint32_t interval, int32_t runs, closure work, bool dueNow)
{
    if (!work)
        throw make_general_error(KESTRA_HERE, "An empty closure cannot be delivered to the event queue");
    auto task = std::make_shared<delayed_task>();
    task->remaining = runs;
    task->interval = interval;
    task->due = dueNow ? 0 : tick_count64() + interval;
    task->name = name;
    task->work = std::move(work);
    const std::lock_guard lock(m_lock);
    auto id = static_cast<int32_t>(m_tasks.size());
    while (m_tasks.contains(id))
        ++id;
    task->id = id;
    m_tasks.emplace(id, std::move(task));
    return m_tasks.size();
}

size_t delayed_event_loop::post(const std::string &name, uint32_t interval, int32_t runs, closure work)
{
    return schedule(name, interval, runs, std::move(work), false);
}

size_t delayed_event_loop::post_now(const std::string &name, uint32_t interval, int32_t runs, closure work)
{
    return schedule(name, interval, runs, std::move(work), true);
}

template <class Change>
size_t delayed_event_loop::changeNamed(const std::string &name, Change change)
{
    const std::lock_guard lock(m_lock);
    size_t count = 0;
    for (auto &[id, task] : m_tasks)
        if (name == everyTask || task->name == name) {
            change(*task);
            ++count;
        }
    return count;
}

size_t delayed_event_loop::discard(const std::string &name)
{
    return changeNamed(name, [](delayed_task &task) {
        task.remaining = 0;
        task.due = 0;
    });
}

size_t delayed_event_loop::run_now(const std::string &name)
{
    return changeNamed(name, [](delayed_task &task) { task.due = 0; });
}

bool delayed_event_loop::discarded(const delayed_task &task) const
{
    const std::lock_guard lock(m_lock);
    return task.remaining == 0;
}

size_t delayed_event_loop::size() const
{
    const std::lock_guard lock(m_lock);
    return m_tasks.size();
}

bool delayed_event_loop::execute(const closure &work)
{
    return work ? work() : false;
}

void delayed_event_loop::run_due()
{
    std::vector<std::shared_ptr<delayed_task>> due;
    std::vector<int32_t> finished;
    {
        const std::lock_guard lock(m_lock);
        for (const auto &[id, task] : m_tasks) {
            if (task->due > tick_count64())
                continue;
            if (task->remaining == 0)
                finished.push_back(id);
            else
                due.push_back(task);
        }
    }
    for (const auto &task : due) {
        // A task that an earlier one of this pass discarded is not run.
        if (discarded(*task)) {
            finished.push_back(task->id);
            continue;
        }
        const bool done = execute(task->work);
        const std::lock_guard lock(m_lock);
        // A task discarded while it ran has nothing left to do.
        if (done || task->remaining == 0) {
            finished.push_back(task->id);
            continue;
        }
        if (task->remaining > 0)
            --task->remaining;
        if (task->remaining == 0)
            finished.push_back(task->id);
        else
            task->due = tick_count64() + task->interval;
    }
    if (finished.empty())
        return;
    const std::lock_guard lock(m_lock);
    for (const int32_t id : finished)
        m_tasks.erase(id);
}

void delayed_event_loop::run()
{
    try {
        for (;;) {
            run_due();
            boost::this_thread::sleep_for(idlePause);
            boost::this_thread::interruption_point();
        }
    } catch (const boost::thread_interrupted &) {
        debug_print("*** Warning ***");
        debug_print("thread interrupted.");
    } catch (...) {
        debug_print("*** Warning ***");
        debug_print("unhandled exception.");
    }
    {
        const std::lock_guard lock(m_lock);
        m_tasks.clear();
    }
}

} // namespace util::event
