#include "tests/support/machine_lateness.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

/// Short enough that a wake held back by a busy processor is seen within a fraction of a click's interval.
constexpr std::chrono::milliseconds sleepInterval(1);

} // namespace

MachineLateness &MachineLateness::instance()
{
    static MachineLateness reference;
    return reference;
}

MachineLateness::MachineLateness() : m_due(Clock::now() + sleepInterval), m_thread([this] { keepTime(); }) {}

MachineLateness::~MachineLateness()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    m_thread.join();
}

std::chrono::microseconds MachineLateness::total()
{
    const std::lock_guard lock(m_mutex);
    const auto overdue = std::max(Clock::now() - m_due, Clock::duration::zero());
    return m_late + std::chrono::duration_cast<std::chrono::microseconds>(overdue);
}

void MachineLateness::keepTime()
{
    // The timer's usual slack would count as lateness at every wake of an idle machine.
    prctl(PR_SET_TIMERSLACK, 1UL);
    m_threadId = static_cast<long>(gettid());
    std::unique_lock lock(m_mutex);
    while (!m_stop.wait_until(lock, m_due, [this] { return m_stopping; })) {
        const Clock::time_point woke = Clock::now();
        m_late +=
            std::chrono::duration_cast<std::chrono::microseconds>(std::max(woke - m_due, Clock::duration::zero()));
        m_due = woke + sleepInterval;
    }
}

/// Each thread's time waiting on a run queue so far, in nanoseconds, the reference thread left out.
std::map<long, std::uint64_t> readyWaitsOfThreads()
{
    std::map<long, std::uint64_t> waits;
    const long reference = MachineLateness::instance().threadId();
    std::error_code error;
    for (auto entry = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::ifstream stats(entry->path() / "schedstat");
        std::uint64_t running = 0;
        std::uint64_t waiting = 0;
        const long thread = std::stol(entry->path().filename().string());
        if (thread != reference && stats >> running >> waiting)
            waits[thread] = waiting;
    }
    return waits;
}

std::optional<std::chrono::microseconds> readyWaitOfThisThread()
{
    // The thread's processor time, its time waiting on a run queue, and its time slices, in nanoseconds.
    std::ifstream stats("/proc/thread-self/schedstat");
    std::uint64_t running = 0;
    std::uint64_t waiting = 0;
    if (!(stats >> running >> waiting))
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(waiting));
}

ReadyWaitOfProcess::ReadyWaitOfProcess()
{
    look();
    m_firstLook = false;
}

void ReadyWaitOfProcess::look()
{
    for (const auto &[thread, waiting] : readyWaitsOfThreads()) {
        // A thread born since the first look waited only within the span.
        const auto [found, added] = m_threads.try_emplace(thread, Waits{m_firstLook ? waiting : 0, waiting});
        if (!added)
            found->second.last = waiting;
    }
}

std::chrono::milliseconds ReadyWaitOfProcess::total()
{
    look();
    std::uint64_t waited = 0;
    for (const auto &[thread, waits] : m_threads)
        waited += waits.last - waits.first;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(waited));
}

std::int64_t Span::ownMs() const
{
    return std::max<std::int64_t>(ms - readyWaitMs.value_or(machineLateMs), 0);
}

std::int64_t Span::elsewhereMs() const
{
    return std::max<std::int64_t>(ms - std::min(processReadyWaitMs.value_or(machineLateMs), machineLateMs), 0);
}

std::string Span::text() const
{
    return std::to_string(ms) + " ms (the reference thread late " + std::to_string(machineLateMs) +
           " ms, this one kept from a processor " + (readyWaitMs ? std::to_string(*readyWaitMs) + " ms" : "unknown") +
           ", the process's threads " +
           (processReadyWaitMs ? std::to_string(*processReadyWaitMs) + " ms)" : "unknown)");
}

Stopwatch::Stopwatch() : m_start(read()) {}

Span Stopwatch::elapsed()
{
    return spanTo(read());
}

Span Stopwatch::restart()
{
    const Reading now = read();
    const Span span = spanTo(now);
    m_start = now;
    return span;
}

Stopwatch::Reading Stopwatch::read()
{
    return {MachineLateness::Clock::now(), MachineLateness::instance().total(), readyWaitOfThisThread(),
            readyWaitsOfThreads()};
}

Span Stopwatch::spanTo(const Reading &now) const
{
    using std::chrono::duration_cast, std::chrono::milliseconds;
    Span span{duration_cast<milliseconds>(now.at - m_start.at).count(),
              duration_cast<milliseconds>(now.late - m_start.late).count(), std::nullopt, std::nullopt};
    if (now.readyWait && m_start.readyWait)
        span.readyWaitMs = duration_cast<milliseconds>(*now.readyWait - *m_start.readyWait).count();
    if (!now.threadWaits.empty()) {
        std::uint64_t waited = 0;
        // A thread born within the span waited only within it; one that ended within it is not seen.
        for (const auto &[thread, waiting] : now.threadWaits) {
            const auto before = m_start.threadWaits.find(thread);
            waited += waiting - (before != m_start.threadWaits.end() ? before->second : 0);
        }
        span.processReadyWaitMs = duration_cast<milliseconds>(std::chrono::nanoseconds(waited)).count();
    }
    return span;
}
