#include "common/storage_layout.h"
#include "recovery/services/usage/usage_events.h"
#include "tests/support/local_collector.h"
#include "tests/support/widgets.h"

#include <QUrlQuery>

#include <mutex>

namespace {

struct Event {
    std::string category, action, label;
    bool operator==(const Event &) const = default;
};

/// Keeps what the events would send.
class Recorder
{
public:
    Recorder()
    {
        setUsageEventSink([this](const std::string &category, const std::string &action, const std::string &label) {
            const std::lock_guard lock(m_mutex);
            m_events.push_back({category, action, label});
        });
    }
    ~Recorder() { setUsageEventSink({}); }

    /// Waits for that many events; they are sent on threads of their own.
    std::vector<Event> events(size_t count)
    {
        EXPECT_TRUE(waitUntil([&] {
            const std::lock_guard lock(m_mutex);
            return m_events.size() >= count;
        }));
        const std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

const std::string os = osNameWithBits().toStdString();

ScanHistoryRecord recordOf(const std::string &fullPath)
{
    return {
        .Id = 3, .FullPath = fullPath, .DeviceFamily = "iPhone 12", .ProductVersion = "15.4", .TotalFileSize = "1536"};
}

} // namespace

TEST(UsageEvents, ComposeTheirTextsFromFixedWordsAndTheProgramsState)
{
    ScanHistoryStore &history = ScanHistoryStore::instance();
    ASSERT_TRUE(history.load());
    const std::string guid = history.guid();
    Recorder recorder;

    trackClick("export-Calls");
    trackExport(false, "2 files fail to save", "Deep-Calls", 10, 4);
    trackDeleteHistory(1, true, "", recordOf("fake-phone-uuid-for-delete-all-xxxxxxxxx/"));
    setScanEventMode(0);
    setScanEventDevice("00008030-001A", "iPhone 12,  iOS 15.4");
    trackScanResult(3, "设备已断开", false, 0, "");
    setScanEventMode(1);
    trackScanResult(1, "", true, 2, "");

    const std::vector<Event> events = recorder.events(5);
    const std::vector<Event> expected = {
        {"Linux/export-Calls", "click/2.0.0//QelvoSoft-Lumeno20", "-1/Others"},
        {"Vesh/Linux/V2.0.0/Export error: 2 files fail to save//QelvoSoft-Lumeno20", "Export/Deep-Calls/10/4",
         guid + "/" + os + "/"},
        {"Vesh/Linux/V2.0.0/Delete All success//QelvoSoft-Lumeno20", "Delete history/iPhone 12,  iOS 15.4/1.50 KB",
         guid + "/" + os + "/fake-phone-uuid-for-delete-all-xxxxxxxxx"},
        {"Vesh/Linux/V2.0.0/0/Scan0/Scan error: 设备已断开//QelvoSoft-Lumeno20", "Scan/iPhone 12,  iOS 15.4/0 byte",
         guid + "/" + os + "/00008030-001A"},
        {"Vesh/Linux/V2.0.0/2///QelvoSoft-Lumeno20", "Analysis//0 byte", guid + "/" + os + "/"},
    };
    for (const Event &event : expected)
        EXPECT_NE(std::ranges::find(events, event), events.end()) << event.category;
}

TEST(UsageEvents, TheDeviceIdIsTheNameOfTheBackupsFolderAndNothingOfThePathAboveIt)
{
    ScanHistoryStore &history = ScanHistoryStore::instance();
    ASSERT_TRUE(history.load());
    const std::string newerPhone = "00008030-001A2B3C4D5E802E";
    const std::string olderPhone = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
    const std::pair<std::string, std::string> cases[] = {
        {deviceHistoryPath(3, newerPhone), newerPhone},
        {deviceHistoryPath(12, olderPhone), olderPhone},
        {"fake-phone-uuid-for-delete-all-xxxxxxxxx/", "fake-phone-uuid-for-delete-all-xxxxxxxxx"},
        {"", ""},
    };
    for (const auto &[fullPath, id] : cases)
        EXPECT_EQ(backupFolderDeviceId(recordOf(fullPath)).toStdString(), id) << fullPath;

    Recorder recorder;
    trackDeleteHistory(0, true, "", recordOf(deviceHistoryPath(3, newerPhone)));
    EXPECT_EQ(recorder.events(1).front().label, history.guid() + "/" + os + "/" + newerPhone);
}

TEST(UsageEvents, RunIsSentOnlyOnTheFirstRunOfADayOrWithoutAHistory)
{
    Recorder recorder;
    trackRun(5);
    ASSERT_EQ(recorder.events(1).size(), 1u);
    EXPECT_EQ(recorder.events(1)[0].category, "Error: 5/run day");
    EXPECT_EQ(recorder.events(1)[0].label, "unknown_guid/" + os);

    ScanHistoryStore &history = ScanHistoryStore::instance();
    ASSERT_TRUE(history.load()); // a first start: a new day
    trackRun(0);                 // "Run" is sent before trackRun returns
    EXPECT_EQ(recorder.events(2)[1].action, "Run/Vesh/Linux/V2.0.0//QelvoSoft-Lumeno20");
    EXPECT_EQ(recorder.events(2)[1].label, history.guid() + "/" + os);

    ASSERT_TRUE(history.load()); // the same day again
    trackRun(0);
    EXPECT_EQ(recorder.events(2).size(), 2u);
}

TEST(UsageEvents, ReachALocalCollectorWithTheirFields)
{
    const LocalCollector collector;
    useServiceIni(serviceIniFor(collector));
    trackClick("play-Audio & more");
    ASSERT_TRUE(collector.waitForRequests(1));
    const auto fields = collector.requests().front().fields();
    const std::map<std::string, std::string> byName(fields.begin(), fields.end());
    EXPECT_EQ(byName.at("t"), "event");
    EXPECT_EQ(byName.at("ec"), "Linux/play-Audio & more");
    EXPECT_EQ(byName.at("ea"), "click/2.0.0//QelvoSoft-Lumeno20");
    EXPECT_EQ(byName.at("el"), "-1/Others");
}
