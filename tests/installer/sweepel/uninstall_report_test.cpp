#include "analytics/event_tag.h"
#include "installer/sweepel/uninstall_report.h"
#include "platform/folders.h"
#include "tests/support/files.h"
#include "tests/support/local_collector.h"

#include <gmock/gmock.h>
#include <spawn.h>
#include <sys/wait.h>

using testing::ElementsAre;
using testing::Pair;

extern char **environ;

namespace {

const std::string removalPage = "https://www.example.org:8443/campaign/marvent-trial-uninstall-completed.html";

} // namespace

TEST(Sweepel, ReportsTheRemovalAndOpensThePageOnlyWhenAsked)
{
    const LocalCollector collector;
    useServiceIni(serviceIniFor(collector, "UA-5-5") + "[Installer]\r\nWebHost = www.example.org:8443\r\n");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        bool opensPage;
    };
    const Case cases[] = {
        {{"Sweepel"}, -1, false},
        {{"Sweepel", "1"}, -1, false},
        {{"Sweepel", "1", "Edition"}, 0, false},
        {{"Sweepel", "1", "", "uninstall", "done"}, 0, false},
        {{"Sweepel", "1", "Edition", "uninstall", "done", "2"}, 0, true},
        {{"Sweepel", "1", "Edition", "uninstall", "done", "02"}, 0, false},
        {{"Sweepel", "1", "Edition", "uninstall", "done", "3"}, 0, false},
    };
    size_t events = 0;
    for (const Case &c : cases) {
        std::vector<std::string> opened;
        EXPECT_EQ(runUninstallReport(c.arguments, [&](const std::string &url) { opened.push_back(url); }), c.exitCode)
            << c.arguments.size();
        EXPECT_EQ(opened, c.opensPage ? std::vector{removalPage} : std::vector<std::string>()) << c.arguments.size();
        events += c.exitCode == 0 ? 1 : 0;
        EXPECT_EQ(collector.requests().size(), events) << "one event for each run that reports";
    }

    const auto requests = collector.requests();
    const std::string tag(usageEventTag);
    EXPECT_THAT(requests[0].fields(),
                ElementsAre(Pair("v", "1"), Pair("tid", "UA-5-5"), Pair("cid", testing::_), Pair("t", "event"),
                            Pair("ec", "VeshEdition" + tag), Pair("ea", ""), Pair("el", ""), Pair("ev", "0")));
    EXPECT_THAT(requests[1].fields(),
                testing::IsSupersetOf(
                    {Pair("ec", "Vesh" + tag), Pair("ea", std::string("uninstall")), Pair("el", std::string("done"))}));
}

TEST(Sweepel, WithoutHostsOpensAndSendsNothing)
{
    const LocalCollector collector;
    useServiceIni("[Statistics]\r\nCollectorUrl =\r\nPropertyId = UA-5-5\r\n[Installer]\r\nWebHost =\r\n");
    bool opened = false;
    EXPECT_EQ(runUninstallReport({"Sweepel", "1", "E", "a", "l", "2"}, [&](const std::string &) { opened = true; }), 0);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(collector.requests().empty());
    useServiceIni("[Installer]\r\nWebHost = evil.example\" --option\r\n");
    EXPECT_EQ(removalPageUrl(), "") << "a host that would not stay one word";
}

TEST(Sweepel, TheProgramEndsWith255WhenArgumentsAreMissing)
{
    const std::string program = moduleDirectory() + "Sweepel";
    char *const arguments[] = {const_cast<char *>(program.c_str()), const_cast<char *>("1"), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
}
