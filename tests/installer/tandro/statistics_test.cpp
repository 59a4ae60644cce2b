#include "common/paths.h"
#include "installer/tandro/installer_util.h"
#include "installer/tandro/outbox_file.h"
#include "ios_device/util/replace_all.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/whole_file.h"
#include "tests/installer/tandro/tandro_library.h"
#include "tests/support/files.h"
#include "tests/support/tls_collector.h"

#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/string.hpp>
#include <gmock/gmock.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <list>
#include <sstream>
#include <thread>

using testing::ElementsAre;
using testing::Pair;

namespace {

/// The statistics functions of a freshly loaded library.
struct Statistics {
    TandroLibrary library;
    void (*enable)(bool) = library.function<void(bool)>("enable_ks_user_experience");
    void (*init)() = library.function<void()>("init_ks_analytics_tracking");
    void (*uninit)() = library.function<void()>("uninit_ks_analytics_tracking");
    void (*send)(const char *, const char *, const char *) =
        library.function<void(const char *, const char *, const char *)>("send_ks_google_analytics_tracking");
};

std::string cacheFile()
{
    return sharedDataFolder() + "UEP Cache.dat";
}

/// Service.ini naming the collector and trusting its certificate.
void useCollector(const TlsCollector &collector)
{
    const std::string authority = userCacheFolder() + "collector-" + std::to_string(rand()) + ".pem";
    collector.writeAuthority(authority);
    useServiceIni("[Installer]\r\nCollectorHost = " + collector.host() +
                  "\r\nPropertyId = UA-9-9\r\nCaFile = " + authority + "\r\n");
}

/// Waits until the stored outbox is gone; false if it stays.
bool waitForEmptyOutbox()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fileExists(cacheFile()))
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // a look now and then, not a spin
    return true;
}

std::string actionOf(const TlsCollector::Fields &fields)
{
    for (const auto &[name, value] : fields)
        if (name == "ea")
            return value;
    return "(none)";
}

} // namespace

TEST(TandroStatistics, KeepsTheNewestFiftyWhileTheCollectorIsDownAndLaterSendsEachOnceInOrder)
{
    std::string deadHost;
    {
        const TlsCollector gone;
        useCollector(gone);
        deadHost = gone.host();
    }
    {
        const Statistics statistics;
        statistics.enable(true);
        statistics.send("early", "before init", "dropped");
        EXPECT_FALSE(fileExists(cacheFile())) << "no loop yet: the event is dropped";
        statistics.init();
        for (int event = 1; event <= 60; ++event)
            statistics.send("Setup", ("step " + std::to_string(event)).c_str(), "a&b=c {osname}");
        statistics.uninit(); // at once: nothing accepted is lost
    }
    const tracking_list stored = loadOutbox(readFileBytes(cacheFile()).value_or(""));
    ASSERT_EQ(stored.size(), outboxLimit);
    EXPECT_EQ(stored.front().action, "step 11");
    EXPECT_EQ(stored.back().action, "step 60");

    const TlsCollector collector;
    useCollector(collector);
    const Statistics statistics;
    statistics.init();
    ASSERT_TRUE(collector.waitForRequests(50));
    ASSERT_TRUE(waitForEmptyOutbox());
    statistics.uninit();

    const std::vector<TlsCollector::Fields> requests = collector.requests();
    ASSERT_EQ(requests.size(), 50u);
    for (size_t index = 0; index < requests.size(); ++index)
        EXPECT_EQ(actionOf(requests[index]), "step " + std::to_string(index + 11));
    const std::string osName = util::windows_product_name() + util::machine_bits_suffix();
    EXPECT_THAT(osName, testing::Not(testing::HasSubstr("Windows")));
    EXPECT_THAT(requests[0], ElementsAre(Pair("v", "1"), Pair("tid", "UA-9-9"), Pair("cid", util::machine_id()),
                                         Pair("t", "event"), Pair("ec", "Setup"), Pair("ea", "step 11"),
                                         Pair("el", "a&b=c " + osName), Pair("ev", "0")));
}

TEST(TandroStatistics, KeepsAnEventThatIsRefusedOrNotTrustedAndStoresNothingWhenOff)
{
    const Statistics statistics;
    statistics.init();
    statistics.init(); // a second init only switches statistics on

    const TlsCollector expired(true);
    useCollector(expired);
    statistics.send("c", "first", nullptr);
    ASSERT_TRUE(expired.waitForConnections(1));
    EXPECT_TRUE(expired.requests().empty()) << "an expired certificate gets no request";

    TlsCollector refusing;
    refusing.setStatus(500);
    useCollector(refusing);
    statistics.send("c", "second", "");
    ASSERT_TRUE(refusing.waitForRequests(1));
    EXPECT_EQ(loadOutbox(readFileBytes(cacheFile()).value_or("")).size(), 2u) << "a 500 delivers nothing";

    refusing.setStatus(200);
    statistics.send("c", "third", "");
    ASSERT_TRUE(waitForEmptyOutbox());
    std::vector<std::string> actions;
    for (const auto &request : refusing.requests())
        actions.push_back(actionOf(request));
    ASSERT_GE(actions.size(), 4u);
    EXPECT_THAT(std::vector(actions.end() - 3, actions.end()), ElementsAre("first", "second", "third"));
    EXPECT_THAT(std::vector(actions.begin(), actions.end() - 3), testing::Each("first"));
    EXPECT_EQ(refusing.requests().back().size(), 7u) << "an empty label sends no field";

    // A link planted in the shared folder is replaced, and what it points at is neither read nor changed.
    const std::string config = sharedDataFolder() + "KSConfig.ini";
    const std::string secret = userCacheFolder() + "secret";
    writeFile(secret, "[other]\r\ntoken = 1234\r\n");
    ASSERT_EQ(symlink(secret.c_str(), config.c_str()), 0);
    statistics.enable(false);
    statistics.send("c", "while off", "");
    EXPECT_FALSE(fileExists(cacheFile()));
    EXPECT_EQ(readFile(secret), "[other]\r\ntoken = 1234\r\n");
    EXPECT_EQ(readFile(config), "[other]\r\nuser_experience = false\r\n");
    statistics.uninit();
}

namespace {

/// How the archive library itself stores a list of events whose four texts it visits in the stored order.
struct StoredEvent {
    std::string id, category, action, label;

    template <typename Archive>
    void serialize(Archive &archive, unsigned /*version*/)
    {
        archive &id &category &action &label;
    }
};

} // namespace

TEST(TandroStatistics, TheOutboxIsTheArchiveLibrarysOwnListOfEvents)
{
    const std::list<StoredEvent> stored = {{"ID-1", "安装", "a&b", ""}, {"ID-2", "c", "a", "l"}};
    std::ostringstream stream;
    {
        boost::archive::binary_oarchive archive(stream);
        archive << stored;
    }
    const tracking_list events = {{"ID-1", "安装", "a&b", ""}, {"ID-2", "c", "a", "l"}};
    EXPECT_EQ(saveOutbox(events), stream.str());
    const tracking_list loaded = loadOutbox(stream.str());
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.front().category, "安装");
    EXPECT_EQ(loaded.back().label, "l");

    // A length that the file cannot hold is refused before anything is made that long.
    std::string claimsHalfAGigabyte = stream.str();
    const std::uint64_t length = 512u << 20;
    claimsHalfAGigabyte.replace(claimsHalfAGigabyte.size() - 9, 8, reinterpret_cast<const char *>(&length), 8);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_TRUE(loadOutbox(claimsHalfAGigabyte).empty());
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 128 * 1024) << "kilobytes";
}

namespace {

/// `archive` with the eight bytes at `offset` replaced by `value`.
std::string withWordAt(std::string archive, size_t offset, std::uint64_t value)
{
    return archive.replace(offset, sizeof value, reinterpret_cast<const char *>(&value), sizeof value);
}

/// Where the stored outbox keeps its count of events: the first byte in which one event and two differ.
size_t countOffset()
{
    const tracking_info_type event{"id", "c", "a", "l"};
    const std::string one = saveOutbox({event});
    const std::string two = saveOutbox({event, event});
    return static_cast<size_t>(std::ranges::mismatch(one, two).in1 - one.begin());
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(TandroStatistics, ADamagedOutboxIsEmptyAndTakesNoMoreMemoryThanItsBytes)
{
    tracking_list events;
    for (int event = 0; event < 3; ++event)
        events.push_back({util::uuid_text(true, true), "c", "a" + std::to_string(event), "l"});
    const std::string whole = saveOutbox(events);
    ASSERT_EQ(loadOutbox(whole).size(), 3u);
    EXPECT_EQ(loadOutbox(whole).back().action, "a2");

    tracking_list tooMany(outboxLimit + 1);
    const std::string one = saveOutbox({{"id", "c", "a", "l"}});
    const size_t labelLength = one.size() - 9;
    // Each of these is small, but claims enough to take hundreds of megabytes if it were believed.
    const std::pair<const char *, std::string> damaged[] = {
        {"cut short", whole.substr(0, whole.size() - 3)},
        {"no archive", "not an archive"},
        {"a header that claims a huge text", std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8) + whole},
        {"over the limit", saveOutbox(tooMany)},
        {"a length past the end", withWordAt(one, labelLength, 0x7f7f7f7f7f7f7f7f)},
        {"a label of half a gigabyte", withWordAt(one, labelLength, 512u << 20)},
        {"five million events", withWordAt(one, countOffset(), 5'000'000)},
        {"as many events as the limit allows, in a file too short for them", withWordAt(one, countOffset(), 50)},
    };
    const long before = peakKilobytes();
    for (const auto &[name, bytes] : damaged)
        EXPECT_TRUE(loadOutbox(bytes).empty()) << name;
    EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "kilobytes";
}

TEST(TandroStatistics, UtilitiesKeepTextsAndIdsApart)
{
    EXPECT_EQ(util::join_form_fields({{"v", "1"}, {"el", ""}, {"ea", "a&b=c d"}, {"ev", "0"}}),
              "v=1&ea=a%26b%3Dc%20d&ev=0");
    std::string text = "{x}{x}";
    util::replace_all(text, "{x}", "<{x}>");
    EXPECT_EQ(text, "<{x}><{x}>");

    const std::string id = util::machine_id_from("0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id, util::machine_id_from("0123456789abcdef0123456789abcdef"));
    EXPECT_THAT(id, testing::Not(testing::HasSubstr("0123456789")));
    EXPECT_EQ(util::machine_id_from(" \n"), "");
    const std::string uuid = util::uuid_text(true, true);
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid[8], '-');
    EXPECT_EQ(util::uuid_text(false, false).find_first_not_of("0123456789abcdef"), std::string::npos);
}
