#include "ios_device/kestra.h"
#include "tests/ios_device/plugged_phone.h"
#include "tools/fake_phone/byte_order.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

using namespace fake_phone;
namespace fs = std::filesystem;

namespace {

constexpr int finished = 3;
constexpr int failed = 4;
constexpr int cancelled = 5;
constexpr int disconnected = 6;
// The error codes of the reports.
constexpr int deviceIoError = 4;
constexpr int anotherRunning = 16;
constexpr int diskFull = 19;
constexpr int setupUnfinished = 21;
const std::string udid = PhoneSettings().udid;

std::string frameOf(std::string_view bytes)
{
    return bigEndian<uint32_t>(static_cast<uint32_t>(bytes.size())).append(bytes);
}

UploadItem largeFile(Cut cut)
{
    return {"large", udid + "/large", {}, std::string(1'000'000, 'x'), std::nullopt, cut};
}

} // namespace

class BackupFailures : public PluggedPhone
{
protected:
    BackupFailures()
    {
        m_phone = plugIn({});
        m_handle = waitForAttach(0);
        EXPECT_NE(m_handle, nullptr);
        EXPECT_EQ(ios_device_connect(m_handle), 0);
    }

    /// Starts a backup that takes these steps after a healthy beginning.
    void start(std::vector<BackupStep> steps)
    {
        steps.insert(steps.begin(), {step::FreeSpace{}, step::CreateDirectory{udid}});
        m_phone->setBackupScript(std::move(steps));
        m_answersBefore = answers(m_phone->requests().requests());
        m_reports = std::make_unique<WorkerReports>();
        ASSERT_EQ(
            ios_device_backup_start(m_handle, "", hostFolder().c_str(), 1, m_reports.get(), &WorkerReports::onBackup),
            0);
    }
    [[nodiscard]] BackupReport finalReport() const
    {
        const auto all = m_reports->finished();
        waitUntilIdle(m_handle);
        return all.empty() ? BackupReport{0, -1, 0, {}} : all.back();
    }
    /// Waits until the host has answered the phone's first request, after which a cancel counts.
    void waitForFirstAnswer() const
    {
        ASSERT_TRUE(m_phone->requests().waitFor(
            [this](const std::vector<Request> &requests) { return answers(requests) > m_answersBefore; }, patience));
    }
    [[nodiscard]] static size_t answers(const std::vector<Request> &requests)
    {
        return std::ranges::count_if(requests, [](const Request &request) {
            return request.channel == "com.apple.mobilebackup2" && request.name == "DLMessageStatusResponse";
        });
    }

    std::shared_ptr<FakePhone> m_phone;
    void *m_handle = nullptr;
    std::unique_ptr<WorkerReports> m_reports;
    size_t m_answersBefore = 0;
};

TEST_F(BackupFailures, EveryBrokenEndingIsReportedAsAFailure)
{
    struct Case {
        const char *name;
        std::vector<BackupStep> steps;
        const char *text;
        /// The code that the application is told; 0 for any but 0.
        int code = 0;
    };
    const Case cases[] = {
        {"device error 105", {step::Final{105, "Insufficient free disk space"}}, "", diskFull},
        {"device error 212", {step::Final{212, "Backup failed"}}, "", setupUnfinished},
        {"error without description", {step::Final{17, std::nullopt}}, "unknown error", anotherRunning},
        {"closed socket", {step::Close{}}, "", deviceIoError},
        {"garbage frame", {step::Raw{frameOf("no property list at all")}}, ""},
        {"empty frame", {step::Raw{frameOf("")}}, ""},
        {"unknown command", {step::Message{Plist::array().append(Plist::string("DLMessageNonsense"))}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.steps);
        const BackupReport report = finalReport();
        EXPECT_EQ(report.kind, failed);
        if (c.code)
            EXPECT_EQ(report.errorCode, c.code);
        else
            EXPECT_NE(report.errorCode, 0);
        EXPECT_THAT(report.message, testing::HasSubstr(c.text));
        EXPECT_FALSE(fs::exists(hostFolder() + "/" + udid + "/Info.plist"));
    }
}

TEST_F(BackupFailures, AFailingDiskWriteEndsTheBackup)
{
    fs::create_directories(hostFolder() + "/" + udid);
    fs::create_symlink("/dev/full", hostFolder() + "/" + udid + "/full");
    start({step::Upload{{{"full", udid + "/full", {}, "bytes for a full disk"}}}, step::Final{}});
    const BackupReport report = finalReport();
    EXPECT_EQ(report.kind, failed);
    EXPECT_EQ(report.errorCode, diskFull);
}

TEST_F(BackupFailures, ACancelEndsTheBackupPromptlyAtAnyStage)
{
    const std::vector<std::pair<const char *, std::vector<BackupStep>>> stages{
        {"between messages", {step::Stall{}}},
        {"mid-file", {step::Upload{{largeFile(Cut::Stall)}}}},
    };
    for (const auto &[name, steps] : stages) {
        SCOPED_TRACE(name);
        start(steps);
        waitForFirstAnswer();
        EXPECT_EQ(ios_device_backup_interrupt(m_handle), 0);
        EXPECT_EQ(finalReport().kind, cancelled);
    }
}

TEST_F(BackupFailures, AnUnplugEndsTheBackupAndPluggingInAgainWorks)
{
    const std::vector<std::pair<const char *, std::vector<BackupStep>>> stages{
        {"between messages", {step::Unplug{}}},
        {"mid-file", {step::Upload{{largeFile(Cut::Unplug)}}}},
        {"stalled", {step::Stall{}}},
    };
    for (const auto &[name, steps] : stages) {
        SCOPED_TRACE(name);
        start(steps);
        waitForFirstAnswer();
        if (std::holds_alternative<step::Stall>(steps.front()))
            unplug();
        const BackupReport report = finalReport();
        EXPECT_EQ(report.kind, disconnected) << report.message;
        ASSERT_TRUE(waitForDetach(m_handle));

        const size_t before = attachCount();
        m_deviceId = m_daemon.attach(m_phone);
        m_handle = waitForAttach(before);
        ASSERT_NE(m_handle, nullptr);
        ASSERT_EQ(ios_device_connect(m_handle), 0);
    }
    start({step::Upload{{largeFile(Cut::None)}}, step::Final{}});
    EXPECT_EQ(finalReport().kind, finished);
    EXPECT_EQ(fs::file_size(hostFolder() + "/" + udid + "/large"), 1'000'000u);
}
