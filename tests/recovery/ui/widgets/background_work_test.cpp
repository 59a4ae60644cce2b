#include "recovery/ui/widgets/background_work.h"
#include "tests/support/widgets.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

// A list scrolled past many large pictures queues a read for each row: those whose rows have gone by their turn
// take no processor time, and the reads of the rows still there are made and handed over. The result of either
// reaches no receiver that has gone.
TEST(BackgroundWork, AReadWhoseReceiverHasGoneByItsTurnIsNotMadeAndAWorkIs)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::promise<void> gate;
    pool.start([turn = gate.get_future().share()] { turn.wait(); });

    std::atomic<int> goneReads = 0;
    std::atomic<int> keptReads = 0;
    std::atomic<int> goneWorks = 0;
    int handedOver = 0;
    const auto handOver = [&handedOver](const int &) { ++handedOver; };
    auto gone = std::make_unique<QObject>();
    QObject kept;
    for (int i = 0; i < 3; ++i)
        readInBackground<int>(
            gone.get(), [&goneReads] { return ++goneReads; }, handOver, &pool);
    // A save the user asked for is made whatever has become of the row that asked.
    runInBackground<int>(
        gone.get(), [&goneWorks] { return ++goneWorks; }, handOver, &pool);
    readInBackground<int>(
        &kept, [&keptReads] { return ++keptReads; }, handOver, &pool);
    gone.reset();
    gate.set_value();

    ASSERT_TRUE(pool.waitForDone(60'000));
    EXPECT_TRUE(waitUntil([&] { return handedOver == 1; }));
    EXPECT_EQ(goneReads, 0);
    EXPECT_EQ(goneWorks, 1);
    EXPECT_EQ(keptReads, 1);
}
