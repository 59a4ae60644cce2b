#include "installer/setup/setup_window.h"
#include "tests/support/widgets.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>

namespace {

/// The system's packages as a test sees them; it records every change asked of it.
class FakeRunner : public PackageRunner
{
public:
    bool isInstalled(const std::string &package) override { return installed.contains(package); }
    bool install(const std::string &package) override { return change("install " + package, package, true); }
    bool remove(const std::string &package) override { return change("remove " + package, package, false); }

    std::set<std::string> installed;
    std::set<std::string> failing;
    std::vector<std::string> changes;

private:
    bool change(std::string what, const std::string &package, bool install)
    {
        changes.push_back(std::move(what));
        if (failing.contains(package))
            return false;
        install ? void(installed.insert(package)) : void(installed.erase(package));
        return true;
    }
};

std::vector<int> runSetup(PackageSetup::Mode mode, FakeRunner &runner, const std::string &record, bool expected)
{
    std::vector<int> progress;
    EXPECT_EQ(PackageSetup(mode, runner, record).run([&](int percent) { progress.push_back(percent); }), expected);
    return progress;
}

} // namespace

TEST(PackageSetup, OnlyTheSingleWordUninstallRemoves)
{
    const std::pair<std::vector<const char *>, PackageSetup::Mode> cases[] = {
        {{"setup", "uninstall"}, PackageSetup::Mode::Uninstall},
        {{"setup"}, PackageSetup::Mode::Install},
        {{"setup", "Uninstall"}, PackageSetup::Mode::Install},
        {{"setup", "uninstall "}, PackageSetup::Mode::Install},
        {{"setup", "uninstall", "x"}, PackageSetup::Mode::Install},
    };
    for (auto [arguments, mode] : cases)
        EXPECT_EQ(PackageSetup::modeOf(static_cast<int>(arguments.size()), const_cast<char **>(arguments.data())),
                  mode);
}

TEST(PackageSetup, RemovesOnlyWhatItsOwnInstallAdded)
{
    const TempFolder folder;
    const std::string record = folder.path("installed");
    FakeRunner runner;

    EXPECT_EQ(runSetup(PackageSetup::Mode::Install, runner, record, true), (std::vector<int>{5, 100}));
    EXPECT_EQ(runSetup(PackageSetup::Mode::Install, runner, record, true), (std::vector<int>{5, 100}));
    EXPECT_EQ(runSetup(PackageSetup::Mode::Uninstall, runner, record, true), (std::vector<int>{5, 100}));
    EXPECT_EQ(runner.changes, (std::vector<std::string>{"install usbmuxd", "remove usbmuxd"}));

    // What was there before setup ran stays.
    runner.changes.clear();
    runner.installed = {"usbmuxd"};
    runSetup(PackageSetup::Mode::Install, runner, record, true);
    runSetup(PackageSetup::Mode::Uninstall, runner, record, true);
    EXPECT_TRUE(runner.changes.empty());
    EXPECT_TRUE(runner.installed.contains("usbmuxd"));
}

TEST(PackageSetup, AFailedPackageIsReportedAndKeepsItsRecord)
{
    const TempFolder folder;
    const std::string record = folder.path("installed");
    FakeRunner runner;
    runner.failing = {"usbmuxd"};
    EXPECT_EQ(runSetup(PackageSetup::Mode::Install, runner, record, false), (std::vector<int>{5, 100}));

    runner.failing.clear();
    runSetup(PackageSetup::Mode::Install, runner, record, true);
    runner.failing = {"usbmuxd"};
    runSetup(PackageSetup::Mode::Uninstall, runner, record, false);
    runner.failing.clear();
    runSetup(PackageSetup::Mode::Uninstall, runner, record, true);
    EXPECT_FALSE(runner.installed.contains("usbmuxd"));
}

TEST(SetupWindow, ClosesItselfWhenEveryPackageIsDone)
{
    const TempFolder folder;
    for (const bool fails : {false, true}) {
        FakeRunner runner;
        if (fails)
            runner.failing = {"usbmuxd"};
        SetupWindow window(PackageSetup::Mode::Install, runner, folder.path("installed"));
        const QSignalSpy finished(&window, &SetupWindow::finished);
        window.show();
        saveScreenshot(&window, "setup");
        window.start();
        ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
        EXPECT_EQ(window.progress(), 100);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.succeeded(), !fails);
    }
}
