#include "platform/property_list.h"
#include "recovery/ui/shell/home/dev_linked.h"
#include "tests/recovery/main_window/main_window_fixture.h"
#include "tests/support/files.h"
#include "tests/support/time_limit.h"
#include "tools/fake_phone/backup_script.h"
#include "tools/fake_phone/phone_settings.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>

namespace {

using fake_phone::ServiceFault;

/// What the other phone does while the first one is backed up.
enum class Other { Unplugged, Silent, Garbage };

struct TwoPhonesCase {
    const char *name;
    Other other;
    /// The other phone is plugged in while the first one is backed up, failing from its plug-in on.
    bool arrivesDuringTheScan = false;
};

const TwoPhonesCase twoPhonesCases[] = {
    {"Unplugged", Other::Unplugged},         {"Silent", Other::Silent},
    {"AnswersGarbage", Other::Garbage},      {"ArrivingAndUnplugged", Other::Unplugged, true},
    {"ArrivingSilent", Other::Silent, true}, {"ArrivingAndAnsweringGarbage", Other::Garbage, true},
};

fake_phone::PhoneSettings phoneOf(const std::string &udid, const std::string &name, const std::string &type,
                                  const std::string &version, const std::string &serial)
{
    fake_phone::PhoneSettings settings;
    settings.udid = udid;
    settings.deviceName = name;
    settings.productType = type;
    settings.productVersion = version;
    settings.serialNumber = serial;
    return settings;
}

/// The name and model line of every phone in the device page's drop-down.
QStringList listedPhones(const QWidget *devLinked)
{
    QStringList listed;
    for (const auto *entry : devLinked->findChildren<DevLinkedListBtn *>())
        listed << entry->firstLine().trimmed() + " | " + entry->secondLine().trimmed();
    listed.sort();
    return listed;
}

class TwoPhones : public MainWindowTest, public ::testing::WithParamInterface<TwoPhonesCase>
{
};

} // namespace

// Two phones at once: the card, the drop-down, the registry and the scan's record each hold the values of their own
// phone, also when the other one goes, falls silent or answers garbage while the first one is backed up.
TEST_P(TwoPhones, EachShowsAndKeepsOnlyItsOwnValuesWhileTheOtherFails)
{
    const TimeLimit limit(std::chrono::seconds(60 * std::min(checkedBuildSlowdown, 3)));
    const std::string served = m_folder.path("served");
    writeSampleBackup(served);
    const fake_phone::PhoneSettings first =
        phoneOf("00008030-0000000000000A01", "Alice's iPhone", "iPhone12,1", "15.4.1", "ALICE000001");
    const fake_phone::PhoneSettings second =
        phoneOf("00008101-0000000000000B02", "Bob's iPhone", "iPhone13,2", "16.1", "BOB00000002");
    plugIn(served, first);
    const std::shared_ptr<fake_phone::FakePhone> firstPhone = m_phone;
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return cardText("lblDevName") == "Alice's iPhone"; }));
    fake_phone::PhoneSettings secondSettings = second;
    secondSettings.backupFolder = served;
    const auto secondPhone = std::make_shared<fake_phone::FakePhone>(secondSettings);
    const QStringList both{"Alice's iPhone | iPhone 11,  iOS 15.4.1", "Bob's iPhone | iPhone 12,  iOS 16.1"};
    const TwoPhonesCase &other = GetParam();
    int secondId = 0;
    if (!other.arrivesDuringTheScan) {
        secondId = m_daemon.attach(secondPhone);
        ASSERT_TRUE(QTest::qWaitFor([&] { return listedPhones(devLinked) == both; }, 10'000 * checkedBuildSlowdown))
            << listedPhones(devLinked).join('\n').toStdString();
    }
    const QString firstModel = cardText("lblDevInfo");
    EXPECT_EQ(firstModel, "iPhone 11,  iOS 15.4.1");

    // The first phone's backup waits at its start until the other one has failed.
    const std::vector<fake_phone::BackupStep> usual = fake_phone::backupOfFolder(served, first.udid);
    std::vector<fake_phone::BackupStep> held{fake_phone::step::Hold{}};
    held.insert(held.end(), usual.begin(), usual.end());
    firstPhone->setBackupScript(held);
    const MessageBoxResponder boxes;
    click(child<QPushButton>(devLinked, "btnScan"));
    ASSERT_EQ(browse()->state(), BrowseModels::ScanningDevice);
    ASSERT_TRUE(firstPhone->requests().waitFor("com.apple.mobilebackup2", "Backup",
                                               std::chrono::seconds(30 * checkedBuildSlowdown)));
    const auto fault = [&] {
        switch (other.other) {
        case Other::Unplugged: m_daemon.detach(secondId); break;
        case Other::Silent:
            secondPhone->setFault(fake_phone::lockdownService, ServiceFault::SilentBeforeMessage);
            break;
        case Other::Garbage: secondPhone->setFault(fake_phone::lockdownService, ServiceFault::Garbage); break;
        }
    };
    if (other.arrivesDuringTheScan) {
        if (other.other != Other::Unplugged)
            fault();
        // The simulated daemon takes its time to announce a phone: the window goes on meanwhile, as it would.
        auto attached = std::async(std::launch::async, [&] { secondId = m_daemon.attach(secondPhone); });
        ASSERT_TRUE(waitUntil([&] { return attached.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        ASSERT_TRUE(waitUntil([&] { return !secondPhone->requests().names(fake_phone::lockdownService).empty(); }));
        if (other.other == Other::Unplugged)
            fault();
    } else {
        fault();
    }
    firstPhone->goOn();
    ASSERT_TRUE(waitUntil([&] { return browse()->state() == BrowseModels::AllLoaded; }))
        << qPrintable(boxes.messages.join('\n'));
    EXPECT_TRUE(boxes.messages.isEmpty()) << qPrintable(boxes.messages.join('\n'));

    // The scan's record and its backup are the first phone's.
    ASSERT_EQ(ScanHistoryStore::instance().totalCount(), 1);
    const ScanHistoryRecord record = ScanHistoryStore::instance().record(0);
    EXPECT_EQ(record.DeviceName, "Alice's iPhone");
    EXPECT_EQ(record.DeviceFamily, "iPhone 11");
    EXPECT_EQ(record.ProductVersion, "15.4.1");
    EXPECT_NE(record.FullPath.find(first.udid), std::string::npos) << record.FullPath;
    const auto info = boost::any_cast<plist::Dictionary>(plist::read(readFile(record.FullPath + "Info.plist")));
    for (const auto &[key, value] :
         std::initializer_list<std::pair<const char *, std::string>>{{"Serial Number", first.serialNumber},
                                                                     {"Device Name", first.deviceName},
                                                                     {"Product Type", first.productType},
                                                                     {"Unique Identifier", first.udid}})
        EXPECT_EQ(boost::any_cast<std::string>(info.at(key)), value) << key;

    // Home again: the card shows the first phone still, the drop-down only the phones still there, each as it is.
    {
        MessageBoxResponder consent;
        click(child<QPushButton>(browse(), "btnRet"));
        ASSERT_TRUE(waitUntil([&] { return pageIndex() == 0 && browse()->state() == BrowseModels::Idle; }));
    }
    EXPECT_EQ(cardText("lblDevName"), "Alice's iPhone");
    EXPECT_EQ(cardText("lblDevInfo"), firstModel);
    const QStringList listed = listedPhones(devLinked);
    if (other.arrivesDuringTheScan) {
        // A phone that could not be read is listed with what it told, never with the first one's values.
        EXPECT_EQ(listed.count(both.front()), 1) << listed.join('\n').toStdString();
        for (const QString &entry : listed)
            EXPECT_TRUE(entry == both.front() || (!entry.contains("Alice") && !entry.contains("iOS 15.4.1")))
                << entry.toStdString();
    } else {
        EXPECT_EQ(listed, other.other == Other::Unplugged ? QStringList{both.front()} : both);
    }
    std::printf("[ case ] %s: listed %s\n", other.name, qPrintable(listed.join("; ")));
}

INSTANTIATE_TEST_SUITE_P(TheOtherPhone, TwoPhones, ::testing::ValuesIn(twoPhonesCases),
                         [](const ::testing::TestParamInfo<TwoPhonesCase> &info) { return info.param.name; });

// A second phone that arrives silent is listed, once its attach gives up, as a phone not read yet, in the user's
// words, on the list and on the card; once it answers, both show its name, model and version, with no scan.
TEST_F(MainWindowTest, APhoneListedBeforeItAnsweredShowsItsValuesOnceItAnswers)
{
    const TimeLimit limit(std::chrono::seconds(60 * std::min(checkedBuildSlowdown, 3)));
    const std::string served = m_folder.path("served");
    writeSampleBackup(served);
    plugIn(served, phoneOf("00008030-0000000000000A01", "Alice's iPhone", "iPhone12,1", "15.4.1", "ALICE000001"));
    auto *devLinked = child<QWidget>(m_window.get(), "devLinked");
    ASSERT_TRUE(waitUntil([&] { return cardText("lblDevName") == "Alice's iPhone"; }));
    const auto usualLimit = AppleDevice::attachLimit;
    AppleDevice::attachLimit = std::chrono::seconds(2) * std::min(checkedBuildSlowdown, 3);
    fake_phone::PhoneSettings secondSettings =
        phoneOf("00008101-0000000000000B02", "Bob's iPhone", "iPhone13,2", "16.1", "BOB00000002");
    secondSettings.backupFolder = served;
    const auto second = std::make_shared<fake_phone::FakePhone>(secondSettings);
    second->setFault(fake_phone::lockdownService, ServiceFault::SilentBeforeMessage);
    auto attached = std::async(std::launch::async, [&] { m_daemon.attach(second); });
    const QString alice = "Alice's iPhone | iPhone 11,  iOS 15.4.1";
    const QStringList unread{alice, T("未知设备") + " | " + T("未知型号")};
    const bool listedUnread = QTest::qWaitFor([&] { return listedPhones(devLinked) == unread; }, 30'000);
    AppleDevice::attachLimit = usualLimit;
    ASSERT_TRUE(waitUntil([&] { return attached.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_TRUE(listedUnread) << listedPhones(devLinked).join('\n').toStdString();
    for (auto *entry : devLinked->findChildren<DevLinkedListBtn *>()) {
        // Drawn as a phone, as its card draws it, not as a tablet.
        EXPECT_EQ(entry->property("kind").toString(), "phone") << entry->firstLine().toStdString();
        if (!entry->firstLine().contains("Alice"))
            entry->click();
    }
    EXPECT_EQ(cardText("lblDevName"), T("未知设备"));
    EXPECT_EQ(cardText("lblDevInfo"), T("未知型号"));

    second->setFault(fake_phone::lockdownService, std::nullopt);
    const QStringList both{alice, "Bob's iPhone | iPhone 12,  iOS 16.1"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return listedPhones(devLinked) == both; }, 30'000))
        << listedPhones(devLinked).join('\n').toStdString();
    EXPECT_EQ(cardText("lblDevName"), "Bob's iPhone");
    EXPECT_EQ(cardText("lblDevInfo"), "iPhone 12,  iOS 16.1");
}
