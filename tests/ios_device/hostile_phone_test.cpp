#include "ios_device/kestra.h"
#include "tests/ios_device/plugged_phone.h"

#include <gmock/gmock.h>

#include <filesystem>

using namespace fake_phone;
namespace fs = std::filesystem;

namespace {

constexpr int finished = 3;
constexpr int failed = 4;
const std::string udid = PhoneSettings().udid;
const std::string secret = "the victim's own bytes";

UploadItem upload(const std::string &target, const std::string &content = "written by the phone")
{
    return {"file", target, {}, content};
}

} // namespace

class HostilePhone : public PluggedPhone
{
protected:
    HostilePhone()
    {
        m_victim = m_folder.write("victim.txt", secret);
        m_phone = plugIn({});
        m_handle = waitForAttach(0);
        EXPECT_NE(m_handle, nullptr);
        EXPECT_EQ(ios_device_connect(m_handle), 0);
    }

    /// Backs up with the phone taking this step among healthy ones, and returns the final kind.
    int backUpWith(BackupStep hostile)
    {
        m_phone->setBackupScript({step::FreeSpace{}, step::CreateDirectory{udid}, std::move(hostile), step::Final{}});
        WorkerReports reports;
        const auto all = backUp(m_handle, reports);
        return all.empty() ? -1 : all.back().kind;
    }

    std::shared_ptr<FakePhone> m_phone;
    void *m_handle = nullptr;
    std::string m_victim;
};

TEST_F(HostilePhone, PathsThatClimbOutFailTheBackupAndTouchNothingOutside)
{
    const std::string up = udid + "/../../";
    const std::string upBackslash = udid + "\\..\\..\\";
    const std::vector<std::pair<const char *, BackupStep>> cases{
        {"create", step::CreateDirectory{up + "made"}},
        {"create, backslashes", step::CreateDirectory{upBackslash + "made"}},
        {"upload", step::Upload{{upload(up + "victim.txt")}}},
        {"upload, backslashes", step::Upload{{upload(upBackslash + "victim.txt")}}},
        {"upload, no identifier", step::Upload{{upload("../victim.txt")}}},
        {"upload, identifier replaced", step::Upload{{upload(udid + "/../other/../../victim.txt")}}},
        {"move from", step::Move{{{up + "victim.txt", udid + "/stolen"}}}},
        {"move onto", step::Move{{{udid + "/nothing", up + "victim.txt"}}}},
        {"move, backslashes", step::Move{{{upBackslash + "victim.txt", udid + "/stolen"}}}},
        {"remove", step::Remove{{up + "victim.txt"}}},
        {"remove, backslashes", step::Remove{{upBackslash + "victim.txt"}}},
        {"list", step::List{up}},
        {"list, backslashes", step::List{upBackslash}},
        {"download", step::Download{{up + "victim.txt"}}},
        {"download, backslashes", step::Download{{upBackslash + "victim.txt"}}},
    };
    for (const auto &[name, hostile] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(backUpWith(hostile), failed);
        EXPECT_EQ(readFile(m_victim), secret);
        EXPECT_FALSE(fs::exists(m_folder.path("made")));
        EXPECT_FALSE(fs::exists(hostFolder() + "/" + udid + "/stolen"));
    }
    for (const SentFile &file : m_phone->requests().files())
        EXPECT_THAT(file.content, testing::Not(testing::HasSubstr(secret))) << file.path;
}

TEST_F(HostilePhone, AnAbsolutePathStaysInsideTheBackup)
{
    EXPECT_EQ(backUpWith(step::Upload{{upload("/absolute.txt", "inside")}}), finished);
    EXPECT_EQ(readFile(hostFolder() + "/" + udid + "/absolute.txt"), "inside");
}

using HostileIdentifier = PluggedPhone;

TEST_F(HostileIdentifier, AClimbingIdentifierFailsBeforeAnythingIsMade)
{
    PhoneSettings settings;
    settings.udid = "../x";
    void *handle = connected(settings);
    WorkerReports reports;
    EXPECT_NE(ios_device_backup_start(handle, "", hostFolder().c_str(), 1, &reports, &WorkerReports::onBackup), 0);
    const auto all = reports.finished();
    ASSERT_FALSE(all.empty());
    EXPECT_NE(all.back().kind, finished);
    EXPECT_FALSE(fs::exists(m_folder.path("x")));
    EXPECT_FALSE(fs::exists(hostFolder()));
}
