#include "ios_device/kestra.h"
#include "platform/property_list.h"
#include "tests/ios_device/plugged_phone.h"
#include "tools/sample_backup/sample_backup.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gmock/gmock.h>

#include <filesystem>

using namespace fake_phone;
namespace fs = std::filesystem;

namespace {

constexpr int finished = 3;
constexpr int failed = 4;

const std::string iconBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "icon of the chat app";

/// A sample backup with the files that are hard to carry: empty, many blocks long, and named outside ASCII.
std::map<std::string, std::string> writeServedBackup(const TempFolder &folder)
{
    const std::string served = folder.path("served");
    writeSampleBackup(served);
    std::string large(300'000, '\0');
    for (size_t index = 0; index < large.size(); ++index)
        large[index] = static_cast<char>(index * 7 % 251);
    folder.write("served/0a/0a1b2c3d4e5f60718293a4b5c6d7e8f901234567", large);
    folder.write("served/ff/ff00000000000000000000000000000000000000", "");
    folder.write("served/照片/名字 1.txt", "非 ASCII");
    auto files = folderContents(served);
    files.erase("Info.plist");
    return files;
}

/// The analysis that inspect-backup prints, without its timings.
QJsonObject inspected(const std::string &folder)
{
    QProcess program;
    program.start(QCoreApplication::applicationDirPath() + "/inspect-backup",
                  {QString::fromStdString(folder), "--ios", "15.4.1", "--summary"});
    EXPECT_TRUE(program.waitForFinished(120'000));
    QJsonObject result = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
    for (const QString &key : result.keys()) {
        QJsonObject part = result[key].toObject();
        part.remove("seconds");
        result[key] = part;
    }
    return result;
}

} // namespace

using PhoneBackup = PluggedPhone;

TEST_F(PhoneBackup, AFullBackupEqualsTheServedFolderAndListsTheApps)
{
    const auto served = writeServedBackup(m_folder);
    PhoneSettings settings;
    settings.backupFolder = m_folder.path("served");
    // An app without an icon, one whose icon answer is no data, and one whose request the phone hangs up on, are
    // listed without one; the apps after them still get theirs.
    settings.apps = {{"com.tencent.xin", iconBytes},
                     {"com.example.plain", std::nullopt},
                     {"com.example.texticon", "not a picture", true},
                     {"com.example.hangup", iconBytes, false, true},
                     {"com.example.after", iconBytes}};
    void *handle = connected(settings);

    WorkerReports reports;
    const auto all = backUp(handle, reports);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().kind, finished) << all.back().message;
    EXPECT_EQ(all.back().percent, 100.0);

    const std::string backup = hostFolder() + "/" + settings.udid;
    auto stored = folderContents(backup);
    ASSERT_EQ(stored.count("Info.plist"), 1u);
    const auto info = boost::any_cast<plist::Dictionary>(plist::read(stored["Info.plist"]));
    stored.erase("Info.plist");
    EXPECT_EQ(stored, served);
    EXPECT_FALSE(fs::exists(backup + "/Snapshot"));

    const auto &apps = boost::any_cast<const plist::Dictionary &>(info.at("Applications"));
    ASSERT_EQ(apps.size(), 5u);
    for (const char *iconed : {"com.tencent.xin", "com.example.after"}) {
        SCOPED_TRACE(iconed);
        const auto &app = boost::any_cast<const plist::Dictionary &>(apps.at(iconed));
        ASSERT_TRUE(app.contains("PlaceholderIcon"));
        const auto &icon = boost::any_cast<const plist::Data &>(app.at("PlaceholderIcon"));
        EXPECT_EQ(std::string(icon.begin(), icon.end()), iconBytes);
    }
    for (const char *iconless : {"com.example.plain", "com.example.texticon", "com.example.hangup"})
        EXPECT_FALSE(boost::any_cast<const plist::Dictionary &>(apps.at(iconless)).contains("PlaceholderIcon"));
    EXPECT_EQ(boost::any_cast<const plist::Array &>(info.at("Installed Applications")).size(), 5u);
    EXPECT_EQ(boost::any_cast<const std::string &>(info.at("Unique Identifier")), settings.udid);

    const QJsonObject fromPhone = inspected(backup);
    ASSERT_FALSE(fromPhone.isEmpty());
    EXPECT_EQ(fromPhone, inspected(settings.backupFolder));
    EXPECT_GT(fromPhone["contacts"].toObject()["existing"].toInt(), 0);
}

namespace {

/// What the phone had heard, and what the folder held, when the backup was reported finished.
struct FinishWatch {
    std::shared_ptr<FakePhone> phone;
    std::string infoPlist;
    bool goodbyeHeard = false;
    bool infoWritten = false;
    WorkerReports reports;

    static void onBackup(double percent, int kind, int errorCode, const char *message, void *context)
    {
        auto *watch = static_cast<FinishWatch *>(context);
        if (kind == finished) {
            const auto names = watch->phone->requests().names("com.apple.mobilebackup2");
            watch->goodbyeHeard = std::ranges::count(names, std::string("DLMessageDisconnect")) > 0;
            watch->infoWritten = fs::exists(watch->infoPlist);
        }
        WorkerReports::onBackup(percent, kind, errorCode, message, &watch->reports);
    }
};

} // namespace

TEST_F(PhoneBackup, ThePhoneHearsGoodbyeOnlyOnceTheBackupIsWrittenAndReportedFinished)
{
    FinishWatch watch;
    PhoneSettings settings;
    watch.phone = plugIn(settings);
    watch.infoPlist = hostFolder() + "/" + settings.udid + "/Info.plist";
    void *handle = waitForAttach(0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ios_device_connect(handle), 0);

    ASSERT_EQ(ios_device_backup_start(handle, "", hostFolder().c_str(), 1, &watch, &FinishWatch::onBackup), 0);
    EXPECT_EQ(watch.reports.finalKind(), finished);
    waitUntilIdle(handle);
    EXPECT_TRUE(watch.infoWritten);
    EXPECT_FALSE(watch.goodbyeHeard);
    EXPECT_TRUE(watch.phone->requests().waitFor("com.apple.mobilebackup2", "DLMessageDisconnect", patience));
}

namespace {

/// Whether the phone had heard goodbye by the time the backup was reported failed.
struct FailureWatch {
    std::shared_ptr<FakePhone> phone;
    bool goodbyeHeard = false;
    WorkerReports reports;

    static void onBackup(double percent, int kind, int errorCode, const char *message, void *context)
    {
        auto *watch = static_cast<FailureWatch *>(context);
        // The goodbye is sent before the report; the phone may take a moment to log it.
        if (kind == failed)
            watch->goodbyeHeard = watch->phone->requests().waitFor("com.apple.mobilebackup2", "DLMessageDisconnect",
                                                                   std::chrono::seconds(5));
        WorkerReports::onBackup(percent, kind, errorCode, message, &watch->reports);
    }
};

} // namespace

TEST_F(PhoneBackup, AFailedBackupSaysGoodbyeToThePhoneBeforeItIsReported)
{
    FailureWatch watch;
    watch.phone = plugIn({});
    watch.phone->setBackupScript({step::FreeSpace{}, step::Final{105, "Insufficient free disk space"}});
    void *handle = waitForAttach(0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ios_device_connect(handle), 0);

    ASSERT_EQ(ios_device_backup_start(handle, "", hostFolder().c_str(), 1, &watch, &FailureWatch::onBackup), 0);
    EXPECT_EQ(watch.reports.finalKind(), failed);
    waitUntilIdle(handle);
    EXPECT_TRUE(watch.goodbyeHeard);
}

/// A phone whose backup service asks for TLS.
class TlsBackup : public PluggedPhone
{
protected:
    /// Backs up a phone made of these settings, over TLS, and checks that the backup is the served folder whole.
    void backsUpWhole(PhoneSettings settings)
    {
        const auto served = writeServedBackup(m_folder);
        settings.backupFolder = m_folder.path("served");
        settings.tlsServices.push_back("com.apple.mobilebackup2");
        void *handle = connected(settings);
        WorkerReports reports;
        const auto all = backUp(handle, reports);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back().kind, finished) << all.back().message;
        auto stored = folderContents(hostFolder() + "/" + settings.udid);
        stored.erase("Info.plist");
        EXPECT_EQ(stored, served);
    }
};

TEST_F(TlsBackup, FinishesWithEveryFileAndTheAppsListedOverTlsToo)
{
    PhoneSettings settings;
    settings.tlsServices = {"com.apple.mobile.installation_proxy", "com.apple.springboardservices"};
    settings.apps = {{"com.tencent.xin", iconBytes}};
    backsUpWhole(settings);
    const auto info = boost::any_cast<plist::Dictionary>(
        plist::read(folderContents(hostFolder() + "/" + settings.udid)["Info.plist"]));
    const auto &apps = boost::any_cast<const plist::Dictionary &>(info.at("Applications"));
    ASSERT_EQ(apps.count("com.tencent.xin"), 1u);
    const auto &app = boost::any_cast<const plist::Dictionary &>(apps.at("com.tencent.xin"));
    ASSERT_TRUE(app.contains("PlaceholderIcon"));
    const auto &icon = boost::any_cast<const plist::Data &>(app.at("PlaceholderIcon"));
    EXPECT_EQ(std::string(icon.begin(), icon.end()), iconBytes);
}

TEST_F(TlsBackup, LosesNothingWhenThePhonePausesInsideAMessage)
{
    // Each message comes in two halves with a pause between them longer than one wait of the reader.
    PhoneSettings settings;
    settings.splitFrames = true;
    settings.waits.splitPause = std::chrono::milliseconds(150);
    backsUpWhole(settings);
}
