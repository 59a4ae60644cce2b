#include "ios_device/util/event_loop.h"

#include "ios_device/util/c_error.h"
#include "ios_device/util/debug_print.h"

#include <chrono>

namespace util::event {
namespace {

constexpr auto idlePause = boost::chrono::milliseconds(50);

} // namespace

void event_loop::start()
{
    m_thread.start([this] { run(); });
}

size_t event_loop::post(closure work)
{
    if (!work)
        throw make_general_error(KESTRA_HERE, "An empty closure cannot be delivered to the event queue");
    const std::lock_guard lock(m_lock);
    m_queue.push_back(std::move(work));
    return m_queue.size();
}

bool event_loop::pop(closure &work)
{
    const std::lock_guard lock(m_lock);
    if (m_queue.empty())
        return false;
    work = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void event_loop::clear()
{
    std::deque<closure> dropped;
    {
        const std::lock_guard lock(m_lock);
        dropped.swap(m_queue);
    }
}

void event_loop::execute(const closure &work)
{
    try {
        if (work)
            work();
    } catch (const interrupt::thread_interrupted &) {
    }
}

void event_loop::discard(closure &) {}

void event_loop::run()
{
    m_flag = interrupt::flag_for_this_thread();
    try {
        for (;;) {
            closure work;
            if (pop(work)) {
                m_flag.load()->exchange(0);
                execute(work);
            } else {
                boost::this_thread::sleep_for(idlePause);
            }
            boost::this_thread::interruption_point();
        }
    } catch (const boost::thread_interrupted &) {
    } catch (...) {
        debug_print("*** Warning ***");
        debug_print("unhandled exception.");
    }
    for (closure work; pop(work);)
        discard(work);
    m_flag = nullptr;
}

} // namespace util::event
