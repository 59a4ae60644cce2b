#include "platform/linux/cut_wait.h"
#include "tests/support/checked_build.h"

#include <gtest/gtest.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

// A socket pair whose ends are closed with it.
struct Pair {
    Pair() { socketpair(AF_UNIX, SOCK_STREAM, 0, ends); }
    ~Pair()
    {
        close(ends[0]);
        close(ends[1]);
    }
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
    int ends[2]{-1, -1};
};

// Whether nobody but its own thread has shut either end: an end shut reads as closed though its peer is open.
bool shutByNobody(const Pair &pair)
{
    char byte = 0;
    return recv(pair.ends[0], &byte, 1, MSG_DONTWAIT) != 0 && recv(pair.ends[1], &byte, 1, MSG_DONTWAIT) != 0;
}

} // namespace

// Threads whose waits are cut let their sockets go in the moment they are looked at, and other threads open sockets
// that take the numbers let go: a cut shuts the socket that the cut thread waits on, never another thread's.
TEST(CuttableWait, ACutShutsNoSocketThatAnotherThreadOpensWithTheNumberOfTheOneCut)
{
    std::atomic<bool> over{false};
    std::atomic<long> cutRounds{0};
    std::atomic<long> othersShut{0};
    std::vector<std::thread> threads;
    for (unsigned cut = 0; cut < 24; ++cut)
        threads.emplace_back([&, cut] {
            const transport::CuttableWait waits;
            transport::cutWaitsAt(waits.handle(), std::chrono::steady_clock::now());
            std::minstd_rand random(cut + 1);
            while (!over) {
                {
                    const Pair pair;
                    fd_set readable;
                    FD_ZERO(&readable);
                    FD_SET(pair.ends[0], &readable);
                    timeval shortly{0, static_cast<long>(random() % 50)};
                    select(pair.ends[0] + 1, &readable, nullptr, nullptr, &shortly);
                }
                usleep(static_cast<useconds_t>(random() % 20));
                ++cutRounds;
            }
        });
    for (int other = 0; other < 8; ++other)
        threads.emplace_back([&] {
            while (!over) {
                const Pair pair;
                usleep(50);
                if (!shutByNobody(pair))
                    ++othersShut;
            }
        });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20) * checkedBuildSlowdown;
    while (othersShut == 0 && cutRounds < 600'000 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    over = true;
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(othersShut, 0) << "after " << cutRounds << " rounds of cut waits";
}

// A wait with no end of its own ends at its cut as a closed connection, and the call tells that it was cut; a call
// whose limit has not come is left alone.
TEST(CuttableWait, AWaitEndsAtItsCutAndOnlyThen)
{
    const Pair cutPair;
    const Pair keptPair;
    std::atomic<bool> cutEnded{false};
    std::atomic<bool> cutTold{false};
    std::atomic<bool> cutReturned{false};
    std::thread cut([&] {
        const transport::CuttableWait waits;
        transport::cutWaitsAt(waits.handle(), std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
        char byte = 0;
        // As the device library does, a wait the signal ends is made again, and meets the socket shut.
        long got = 0;
        while ((got = recv(cutPair.ends[0], &byte, 1, 0)) < 0 && errno == EINTR) {
        }
        cutEnded = got == 0;
        cutTold = waits.cut();
        cutReturned = true;
    });
    std::thread kept([&] {
        const transport::CuttableWait waits;
        transport::cutWaitsAt(waits.handle(), std::chrono::steady_clock::now() + std::chrono::hours(1));
        char byte = 0;
        EXPECT_EQ(recv(keptPair.ends[0], &byte, 1, 0), 1);
        EXPECT_FALSE(waits.cut());
    });
    // A wait that is never cut is ended by a byte, so that the test fails rather than hangs.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10) * checkedBuildSlowdown;
    while (!cutReturned && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!cutReturned)
        send(cutPair.ends[1], "x", 1, 0);
    cut.join();
    EXPECT_TRUE(cutEnded);
    EXPECT_TRUE(cutTold);
    EXPECT_TRUE(shutByNobody(keptPair));
    ASSERT_EQ(send(keptPair.ends[1], "x", 1, 0), 1);
    kept.join();
}
