#include "analytics/c_ga_help.h"
#include "analytics/c_ga_tracker.h"
#include "analytics/client_id.h"
#include "common/paths.h"
#include "platform/ini_file.h"
#include "tests/support/checked_build.h"
#include "tests/support/files.h"
#include "tests/support/local_collector.h"
#include "tests/support/widgets.h"

#include <QTest>

#include <gmock/gmock.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <set>
#include <thread>

using testing::ElementsAre;
using testing::Pair;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string storedClientId()
{
    return IniFile::load(clientIdFilePath()).value().value("COMN", "MARK").value_or("(none)");
}

std::string hostName()
{
    std::array<char, 256> name{};
    gethostname(name.data(), name.size() - 1);
    return name.data();
}

} // namespace

TEST(StatisticsClient, SendsAnEventWithExactlyItsFieldsAndTheirTexts)
{
    const LocalCollector collector;
    useServiceIni(serviceIniFor(collector, "UA-77-1"));
    EXPECT_EQ(GetGAHelp().SendEvent("Vesh/Orbant/V2.0.0", "Scan/a&b=c+d%", "照片/100 张"), 1);
    ASSERT_TRUE(collector.waitForRequests(1));

    const LocalCollector::Request request = collector.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/collect");
    EXPECT_EQ(request.headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.headers.at("user-agent"), "Skyvane for Windows");
    const std::string clientId = storedClientId();
    EXPECT_EQ(clientId.size(), 36u);
    EXPECT_EQ(clientId, QString::fromStdString(clientId).toLower().toStdString());
    EXPECT_THAT(request.fields(), ElementsAre(Pair("v", "1"), Pair("tid", "UA-77-1"), Pair("cid", clientId),
                                              Pair("t", "event"), Pair("ec", "Vesh/Orbant/V2.0.0"),
                                              Pair("ea", "Scan/a&b=c+d%"), Pair("el", "照片/100 张"), Pair("ev", "0")));
    EXPECT_EQ(request.body.find(' '), std::string::npos) << "every reserved byte is encoded";
}

TEST(StatisticsClient, KeepsOneClientIdAcrossSends)
{
    const LocalCollector collector;
    useServiceIni(serviceIniFor(collector));
    GetGAHelp().SendEvent("c", "a", "l");
    const std::string first = storedClientId();
    writeFile(clientIdFilePath() + ".unrelated", "");
    GetGAHelp().SendEvent("c", "a", "l");
    ASSERT_TRUE(collector.waitForRequests(2));
    for (const auto &request : collector.requests())
        EXPECT_THAT(request.fields().at(2), Pair("cid", first));
    EXPECT_EQ(storedClientId(), first);
}

TEST(StatisticsClient, TakesTheIdFileAsItIs)
{
    const std::pair<const char *, std::string> cases[] = {
        {"[COMN]\r\nMARK = 0123-kept\r\n", "0123-kept"},
        {"[COMN]\r\nMARK =\r\n", ""},
        {"[COMN]\r\nOTHER = 1\r\n", hostName()},
    };
    for (const auto &[file, expected] : cases) {
        writeFile(clientIdFilePath(), file);
        EXPECT_EQ(statisticsClientId(), expected) << file;
        EXPECT_EQ(readFile(clientIdFilePath()), file) << "no new id is written";
    }
}

TEST(StatisticsClient, SendsNothingWithoutCollectorOrNeededTexts)
{
    const LocalCollector collector;
    useServiceIni("[Statistics]\r\nCollectorUrl =\r\nPropertyId = UA-1-1\r\n");
    EXPECT_EQ(GetGAHelp().SendEvent("c", "a", "l"), 0);
    EXPECT_EQ(GetGAHelp().SendHit({}), 0);
    EXPECT_FALSE(fileExists(clientIdFilePath())) << "no id is made while nothing can be sent";

    useServiceIni(serviceIniFor(collector, ""));
    EXPECT_EQ(GetGAHelp().SendEvent("c", "a", "l"), 0) << "no property id";
    useServiceIni(serviceIniFor(collector));
    EXPECT_EQ(GetGAHelp().SendEvent("c", nullptr, "l"), 0);
    EXPECT_EQ(GetGAHelp().SendEvent(nullptr, "a", "l"), 0);
    EXPECT_EQ(GetGAHelp().SendEventTo(nullptr, "c", "a", "l"), 0);

    EXPECT_EQ(GetGAHelp().SendEventTo("UA-OTHER", "c", "a", nullptr), 1);
    ASSERT_TRUE(collector.waitForRequests(1));
    EXPECT_EQ(collector.requests().size(), 1u);
    EXPECT_THAT(collector.requests()[0].fields().at(1), Pair("tid", "UA-OTHER"));
}

TEST(StatisticsClient, ConcurrentEventsNeverMix)
{
    constexpr int threads = 8;
    constexpr int eventsEach = 5;
    const LocalCollector collector;
    useServiceIni(serviceIniFor(collector));
    std::vector<std::thread> senders;
    for (int thread = 0; thread < threads; ++thread) {
        senders.emplace_back([thread] {
            for (int event = 0; event < eventsEach; ++event) {
                const std::string n = std::to_string(thread * eventsEach + event);
                GetGAHelp().SendEvent(("c" + n).c_str(), ("a" + n).c_str(), ("l" + n).c_str());
            }
        });
    }
    for (std::thread &sender : senders)
        sender.join();
    ASSERT_TRUE(collector.waitForRequests(threads * eventsEach));

    std::set<std::string> seen;
    const std::string clientId = storedClientId();
    for (const auto &request : collector.requests()) {
        const Fields fields = request.fields();
        ASSERT_EQ(fields.size(), 8u) << request.body;
        const std::string n = fields[4].second.substr(1);
        EXPECT_EQ(fields[2].second, clientId);
        EXPECT_EQ(fields[5].second, "a" + n);
        EXPECT_EQ(fields[6].second, "l" + n);
        seen.insert(n);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * eventsEach));
}

TEST(StatisticsClient, ASilentCollectorHoldsAQuickSendOnlyForItsLimit)
{
    const LocalCollector collector(200, true);
    useServiceIni(serviceIniFor(collector));
    std::atomic<bool> returned = false;
    std::atomic<std::uint32_t> result = 0;
    std::thread sender([&] {
        result = GetGATracker().SendEventWithin(std::chrono::milliseconds(500), "UA-1-1", "id", GAHitEvent, "c", "a",
                                                "l", "0");
        returned = true;
    });
    EXPECT_TRUE(waitUntil([&] { return returned.load(); }));
    sender.join();
    EXPECT_NE(result, 0u) << "no answer is no success";
    EXPECT_EQ(collector.requests().size(), 1u);

    returned = false;
    std::thread front([&] {
        GetGAHelp().SendEventWithin(std::chrono::milliseconds(500), "c", "a", "l");
        returned = true;
    });
    EXPECT_TRUE(waitUntil([&] { return returned.load(); }));
    front.join();
}

// Each event of a click goes on a thread of its own: without a limit on the whole send, a collector that never
// answers kept every one of them, and its connection, for an hour or more.
TEST(StatisticsClient, AnEventThatNoOneWaitsForGivesUpOnASilentCollectorAtTheWholeLimit)
{
    setEventSendTimeLimit(std::chrono::milliseconds(300));
    std::atomic<int> returned = 0;
    std::vector<std::thread> senders;
    {
        const LocalCollector collector(200, true);
        useServiceIni(serviceIniFor(collector));
        senders.emplace_back([&] {
            GetGAHelp().SendEvent("c", "a", "l");
            ++returned;
        });
        senders.emplace_back([&] {
            GetGATracker().SendHit({.hitType = GAHitEvent, .trackingId = "UA-1-1", .clientId = "id"});
            ++returned;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return returned == 2; }, 20000 * checkedBuildSlowdown));
        EXPECT_TRUE(collector.waitForRequests(2));
    } // the collector closes what it holds, so that the senders end even where they would not have
    for (std::thread &sender : senders)
        sender.join();
    setEventSendTimeLimit(eventSendTimeLimit);
}

TEST(StatisticsTracker, AnswersZeroOnlyForStatus200)
{
    const std::pair<int, std::uint32_t> cases[] = {{200, 0}, {404, 404}, {302, 302}, {500, 500}};
    for (const auto &[status, expected] : cases) {
        const LocalCollector collector(status);
        useServiceIni(serviceIniFor(collector));
        EXPECT_EQ(GetGATracker().SendEvent("t", "c", GAHitEvent, "c", "a", "l", "0"), expected) << status;
    }
    {
        const LocalCollector gone;
        useServiceIni(serviceIniFor(gone));
    }
    EXPECT_NE(GetGATracker().SendEvent("t", "c", GAHitEvent, "c", "a", "l", "0"), 0u) << "nobody listens";
    useServiceIni("");
    EXPECT_NE(GetGATracker().SendEvent("t", "c", GAHitEvent, "c", "a", "l", "0"), 0u) << "no collector";
}

TEST(StatisticsTracker, PostsEachHitKindWithItsFields)
{
    const LocalCollector collector;
    useServiceIni(serviceIniFor(collector));
    CGATracker &tracker = GetGATracker();
    tracker.SendScreenview("t", "c", GAHitAppview, "Lumeno", "2.0.0", "home");
    tracker.SendTransaction("t", "c", GAHitTransaction, "T1", "9.5", "0.5", 7);
    tracker.SendItem("t", "c", 9, "T1", "name", "1", "2", "code", "var", GAYuan);
    tracker.SendException("t", "c", GAHitException, "bad", "1");
    tracker.SendHit({.hitType = GAHitItem, .trackingId = "t", .clientId = "c"});
    tracker.SendHit({.hitType = GAHitEvent, .trackingId = "t", .clientId = "c", .category = "k"});
    ASSERT_TRUE(collector.waitForRequests(6));
    const auto requests = collector.requests();
    const auto fields = [&](std::size_t index) { return requests.at(index).fields(); };
    const auto start = [](const char *type) { return Fields{{"v", "1"}, {"tid", "t"}, {"cid", "c"}, {"t", type}}; };
    const auto with = [](Fields first, const Fields &more) {
        first.insert(first.end(), more.begin(), more.end());
        return first;
    };
    EXPECT_EQ(fields(0), with(start("screenview"), {{"an", "Lumeno"}, {"av", "2.0.0"}, {"cd", "home"}}));
    EXPECT_EQ(fields(1), with(start("trans"), {{"ti", "T1"}, {"tr", "9.5"}, {"tt", "0.5"}, {"cr", ""}}));
    EXPECT_EQ(
        fields(2),
        with(start(""),
             {{"ti", "T1"}, {"in", "name"}, {"ip", "1"}, {"iq", "2"}, {"ic", "code"}, {"iv", "var"}, {"cr", "CNY"}}));
    EXPECT_EQ(fields(3), with(start("exception"), {{"exd", "bad"}, {"exf", "1"}}));
    EXPECT_EQ(fields(4), (Fields{{"v", "1"}}));
    EXPECT_EQ(fields(5), with(start("event"), {{"ec", "k"}, {"ea", ""}, {"el", ""}, {"ev", ""}}));

    const LocalCollector refusing(404);
    useServiceIni(serviceIniFor(refusing));
    EXPECT_EQ(GetGAHelp().SendHit({.category = "c", .action = "a"}), 0);
    useServiceIni(serviceIniFor(collector));
    EXPECT_EQ(GetGAHelp().SendHit({.category = "c", .action = "a"}), 1);
}
