#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

/// Fails the test, and ends its process, once the test has held it longer than `limit`: a window left open or a wait
/// that never ends then fails within seconds, not at the test runner's own timeout.
class TimeLimit
{
public:
    explicit TimeLimit(std::chrono::seconds limit);
    ~TimeLimit();
    TimeLimit(const TimeLimit &) = delete;
    TimeLimit &operator=(const TimeLimit &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_watch;
};
