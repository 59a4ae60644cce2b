#include "tests/support/checked_build.h"
#include "tests/support/process_memory.h"
#include "tests/support/widgets.h"

#include <QTest>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

// A window whose thread sleeps keeps every click waiting, while the machine stays on time: the whole sleep is the
// window's, and the bound fails it.
TEST(Responsiveness, AWindowThatSleepsOnItsThreadFailsTheBound)
{
    // Half as long again as the bound, which a checked build widens.
    const int sleepMs = 1500 * checkedBuildSlowdown;
    Responsiveness loop;
    QTest::qWait(200);
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    QTest::qWait(200);
    const Span slept = loop.takeLongest();
    std::printf("a sleep of %d ms: longest wait %s\n", sleepMs, slept.text().c_str());
    EXPECT_GE(slept.ms, sleepMs);
    EXPECT_NONFATAL_FAILURE(expectAnsweredWithLittleMemory({{"sleep", slept}}, peakMegabytes()), "sleep");

    // Once it turns again, the clicks are answered.
    QTest::qWait(300);
    EXPECT_LT(loop.takeLongest().ownMs(), 1000);
}
