// The leak check at the exit of a program of a checked build works whatever thread-local storage the libraries that
// the program loads at run time have.

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int probeLimitMilliseconds = 60'000;

} // namespace

TEST(LeakCheck, ReportsALeakWhereALoadedLibrarysThreadStorageBeginsJustPastAPageBoundary)
{
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "Only a build checked by the address sanitizer checks for leaks";
#endif
    const QString folder = QCoreApplication::applicationDirPath();
    QProcess probe;
    probe.start(folder + "/leak-probe", {folder + "/test_plugins/libthread_block.so"});
    ASSERT_TRUE(probe.waitForFinished(probeLimitMilliseconds));
    const std::string report = probe.readAllStandardError().toStdString();
    // Where the sanitizer would take the allocator's header for the storage's bounds.
    ASSERT_NE(report.find("thread storage at page offset 16\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << report;
    EXPECT_NE(report.find("Direct leak of 4321 byte(s)"), std::string::npos) << report;
    // What the storage points to is still seen.
    EXPECT_EQ(report.find("1234 byte(s)"), std::string::npos) << report;
}
