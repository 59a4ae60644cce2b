#pragma once

#include <atomic>
#include <thread>
#include <vector>

/// Threads that allocate and free small blocks without pause while it lives, as a scan's readers do, so that the
/// allocator's shared stores are often held: a process forked meanwhile may find one of them held for good.
class AllocatingThreads
{
public:
    explicit AllocatingThreads(int count);
    ~AllocatingThreads();
    AllocatingThreads(const AllocatingThreads &) = delete;
    AllocatingThreads &operator=(const AllocatingThreads &) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};
