#include "ios_device/util/c_error.h"
#include "ios_device/util/delayed_event_loop.h"
#include "ios_device/util/event_loop.h"
#include "ios_device/util/loop_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

using util::event::delayed_event_loop;
using util::event::event_loop;

namespace {

// Something a test waits for, set from a loop's thread.
class Signal
{
public:
    void raise()
    {
        const std::lock_guard lock(m_lock);
        ++m_count;
        m_changed.notify_all();
    }
    void waitFor(int count)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_count >= count; });
    }
    int count()
    {
        const std::lock_guard lock(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
};

// Owns the thread group and stops it, the way a device does when it goes away.
struct Threads {
    ~Threads() { stop(); }
    void stop()
    {
        group.interrupt_all();
        group.join_all();
    }
    boost::thread_group group;
};

} // namespace

TEST(EventLoop, RunsInOrderAndSurvivesInterruptedWork)
{
    Threads threads;
    event_loop loop(threads.group);
    std::vector<int> order;
    Signal done;
    EXPECT_EQ(loop.post([&] { order.push_back(1); }), 1u);
    EXPECT_EQ(loop.post([&] { throw util::interrupt::thread_interrupted{}; }), 2u);
    loop.post([&] {
        order.push_back(3);
        done.raise();
    });
    EXPECT_THROW(loop.post({}), CError);
    loop.start();
    done.waitFor(1);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST(EventLoop, AnyOtherExceptionEndsTheLoopAndItStartsAgain)
{
    Threads threads;
    event_loop loop(threads.group);
    loop.start();
    loop.post([] { throw std::runtime_error("boom"); });
    while (loop.running())
        boost::this_thread::yield();
    Signal ran;
    loop.post([&] { ran.raise(); });
    loop.start();
    ran.waitFor(1);
    EXPECT_TRUE(loop.running());
}

TEST(EventLoop, QueuedWorkIsDroppedWhenStopped)
{
    Threads threads;
    event_loop loop(threads.group);
    Signal started;
    Signal release;
    bool lateRan = false;
    loop.post([&] {
        started.raise();
        release.waitFor(1);
        boost::this_thread::interruption_point();
    });
    loop.post([&] { lateRan = true; });
    loop.start();
    started.waitFor(1);
    threads.group.interrupt_all();
    release.raise();
    threads.group.join_all();
    EXPECT_FALSE(lateRan);
    EXPECT_FALSE(loop.running());
}

TEST(DelayedEventLoop, RunsAsOftenAsAskedAndStopsWhenDone)
{
    Threads threads;
    delayed_event_loop loop(threads.group);
    Signal three;
    Signal once;
    Signal untilTrue;
    loop.post_now("three", 0, 3, [&] {
        three.raise();
        return false;
    });
    loop.post_now("once", 0, 1, [&] {
        once.raise();
        return false;
    });
    loop.post_now("endless", 0, -1, [&] {
        untilTrue.raise();
        return untilTrue.count() == 4;
    });
    for (int pass = 0; pass < 6; ++pass)
        loop.run_due();
    EXPECT_EQ(three.count(), 3);
    EXPECT_EQ(once.count(), 1);
    EXPECT_EQ(untilTrue.count(), 4);
    EXPECT_EQ(loop.size(), 0u);
}

TEST(DelayedEventLoop, DiscardedTasksNeverRunAgain)
{
    Threads threads;
    delayed_event_loop loop(threads.group);
    int before = 0;
    int during = 0;
    loop.post("later", 60000, 1, [&] { return ++before > 0; });
    EXPECT_EQ(loop.discard("later"), 1u);
    // A task that discards itself while it runs, and reports that it is not done, is removed all the same.
    loop.post_now("self", 0, 5, [&] {
        ++during;
        loop.discard("self");
        return false;
    });
    loop.run_due();
    loop.run_due();
    EXPECT_EQ(before, 0);
    EXPECT_EQ(during, 1);
    EXPECT_EQ(loop.size(), 0u);

    // A task that one before it in the same pass discards neither runs nor comes back.
    int discardedRuns = 0;
    loop.post_now("first", 0, 1, [&] {
        loop.discard("second");
        return true;
    });
    loop.post_now("second", 5000, -1, [&] {
        ++discardedRuns;
        return false;
    });
    loop.run_due();
    EXPECT_EQ(discardedRuns, 0);
    EXPECT_EQ(loop.size(), 0u);
}

TEST(DelayedEventLoop, NumbersTasksFromTheirCountAndRunsNamedOnesNow)
{
    Threads threads;
    delayed_event_loop loop(threads.group);
    int ran = 0;
    EXPECT_EQ(loop.post("a", 60000, 1, [&] { return ++ran > 0; }), 1u);
    EXPECT_EQ(loop.post("b", 60000, 1, [&] { return ++ran > 0; }), 2u);
    loop.run_due();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(loop.run_now("b"), 1u);
    loop.run_due();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(loop.post("c", 60000, 1, [&] { return true; }), 2u);
    EXPECT_EQ(loop.run_now("*"), 2u);
    EXPECT_THROW(loop.post_now("empty", 0, 1, {}), CError);
}

TEST(DelayedEventLoop, ItsThreadRunsDueTasksAndClearsTheTableWhenStopped)
{
    Threads threads;
    delayed_event_loop loop(threads.group);
    Signal ran;
    loop.post_now("now", 0, 1, [&] {
        ran.raise();
        return true;
    });
    loop.post("never", 600000, 1, [] { return true; });
    loop.start();
    ran.waitFor(1);
    threads.stop();
    EXPECT_EQ(loop.size(), 0u);
    loop.start();
    EXPECT_TRUE(loop.running());
}

TEST(LoopThread, AnOwnerAskedToStopStillWaitsForTheLoopWhenItEnds)
{
    std::atomic<bool> ownerInterrupted{false};
    std::atomic<bool> loopEnded{false};
    std::atomic<bool> ownerDone{false};
    boost::thread owner([&] {
        boost::thread_group group;
        {
            util::event::loop_thread loop(group);
            loop.start([&] {
                try {
                    for (;;)
                        boost::this_thread::sleep_for(boost::chrono::milliseconds(5));
                } catch (const boost::thread_interrupted &) {
                    loopEnded = true;
                }
            });
            ownerInterrupted.wait(false);
            // Destroying the loop joins it: an interruption point, and this thread has been interrupted.
        }
        ownerDone = true;
    });
    owner.interrupt();
    ownerInterrupted = true;
    ownerInterrupted.notify_all();
    owner.join();
    EXPECT_TRUE(loopEnded);
    EXPECT_TRUE(ownerDone);
}
