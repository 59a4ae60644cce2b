#include "tests/support/time_limit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

TimeLimit::TimeLimit(std::chrono::seconds limit)
{
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test ? std::string(test->test_suite_name()) + '.' + test->name() : "the test";
    m_watch = std::thread([this, limit, name] {
        std::unique_lock lock(m_mutex);
        if (m_ended.wait_for(lock, limit, [this] { return m_done; }))
            return;
        // The test's own thread is stuck, so nothing but the process's end can stop it.
        std::fprintf(stderr, "[  FAILED  ] %s did not end within its limit of %lld s\n", name.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    });
}

TimeLimit::~TimeLimit()
{
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_ended.notify_one();
    m_watch.join();
}
