#include "common/language_manager.h"
#include "platform/folders.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/startup/start_up.h"
#include "tests/support/widgets.h"

#include <QProcess>

#include <gtest/gtest.h>

TEST(StartUp, PassesWithTheShippedFilesAndWritesAFirstHistory)
{
    int raised = 0;
    ASSERT_EQ(initApplication([&] { ++raised; }), StartUpOk);
    EXPECT_TRUE(ScanHistoryStore::instance().isLoaded());
    EXPECT_EQ(ScanHistoryStore::instance().currentIdx(), -1);
    EXPECT_EQ(exitCodeOf(StartUpOk), 0);
    EXPECT_EQ(exitCodeOf(AnotherInstance), 0);
    EXPECT_EQ(exitCodeOf(HistoryUnreadable), 2);
}

TEST(StartUp, AMalformedHistoryStopsWithItsBox)
{
    writeFile(ScanHistoryStore::configPath(), "[Global]\ntopPath=/x/\n"); // no totalSize
    const MessageBoxResponder responder;
    EXPECT_EQ(initApplication({}), HistoryUnreadable);
    EXPECT_EQ(responder.messages,
              QStringList({"Could not start\nThe scan history file is malformed. Press [OK] to quit."}));
}
