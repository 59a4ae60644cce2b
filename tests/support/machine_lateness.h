#pragma once

// What the machine, not the code under test, adds to a time taken on a loaded machine. Two measures stand beside the
// thread under test: its own time spent ready but waiting for a processor, where the kernel keeps it, and a reference
// thread that sleeps short intervals and notes how late it wakes, which every kernel allows. Only the first tells a
// thread kept from a processor from one that waits of its own accord (the reference is late just the same while the
// thread under test sleeps), and a thread that computes loses more to other processes than one that sleeps: the
// reference stands in only where the kernel keeps no such time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

/// The process's reference thread, started at its first use. A child made by `fork` has none: it measures nothing.
class MachineLateness
{
public:
    using Clock = std::chrono::steady_clock;

    static MachineLateness &instance();

    /// How late the reference thread has woken in all since it started; a wake that is overdue counts up to now.
    [[nodiscard]] std::chrono::microseconds total();
    /// The reference thread's id, which a count of the process's own waits leaves out.
    [[nodiscard]] long threadId() const { return m_threadId.load(); }

    MachineLateness(const MachineLateness &) = delete;
    MachineLateness &operator=(const MachineLateness &) = delete;

private:
    MachineLateness();
    ~MachineLateness();
    void keepTime();

    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    Clock::time_point m_due;
    std::chrono::microseconds m_late{0};
    std::atomic<long> m_threadId{0};
    std::thread m_thread;
};

/// How long the calling thread has been ready to run but kept from a processor, in all; nothing where the kernel does
/// not say.
[[nodiscard]] std::optional<std::chrono::microseconds> readyWaitOfThisThread();

/// How long the threads of this process, the reference thread left out, have been ready to run but kept from a
/// processor since it was made, summed: for work spread over threads that compute, which lose more to other processes
/// than the reference thread shows. A thread that ends is counted up to the last look that saw it; nothing where the
/// kernel does not say.
class ReadyWaitOfProcess
{
public:
    ReadyWaitOfProcess();

    /// Notes every thread's wait so far; called often while the work runs, so that threads that end are counted.
    void look();
    /// The waits since it was made, after a last look.
    [[nodiscard]] std::chrono::milliseconds total();

private:
    struct Waits {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
    };
    std::map<long, Waits> m_threads;
    bool m_firstLook = true;
};

/// A time of the thread under test beside what the machine kept it, or a thread like it, waiting meanwhile.
struct Span {
    std::int64_t ms = 0;
    /// How late the reference thread woke over the span.
    std::int64_t machineLateMs = 0;
    /// How long the thread under test was ready over the span but had no processor; nothing where the kernel does
    /// not say.
    std::optional<std::int64_t> readyWaitMs;
    /// The same, summed over the process's threads that lived at the span's end, the reference thread left out.
    std::optional<std::int64_t> processReadyWaitMs;

    /// What the thread under test took of it: the time less what it was kept from a processor, or, where that is not
    /// known, less the reference thread's lateness.
    [[nodiscard]] std::int64_t ownMs() const;
    /// What work that other threads carry out while this one waits took of it: the time less what the process's
    /// threads were kept from a processor, up to the reference thread's lateness. The reference is late just the same
    /// while those threads sleep or wait of their own accord, so its lateness alone would excuse their own slowness.
    [[nodiscard]] std::int64_t elsewhereMs() const;
    /// The three figures, as a test prints them.
    [[nodiscard]] std::string text() const;
};

/// A stopwatch whose spans carry the machine's delays over them. Started when made; made and read on the thread it
/// times.
class Stopwatch
{
public:
    Stopwatch();

    /// The span since the start.
    [[nodiscard]] Span elapsed();
    /// The span since the start, which then starts again.
    Span restart();

private:
    struct Reading {
        MachineLateness::Clock::time_point at;
        std::chrono::microseconds late;
        std::optional<std::chrono::microseconds> readyWait;
        std::map<long, std::uint64_t> threadWaits;
    };
    [[nodiscard]] static Reading read();
    [[nodiscard]] Span spanTo(const Reading &now) const;

    Reading m_start;
};
