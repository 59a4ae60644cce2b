#include "analytics/c_http_form.h"
#include "analytics/c_http_log.h"
#include "analytics/string_in_stream.h"
#include "tests/support/files.h"
#include "tests/support/local_collector.h"
#include "tests/support/loopback_server.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <array>
#include <thread>

namespace {

std::string withPort(const std::string &pattern, int port)
{
    std::string url = pattern;
    url.replace(url.find("PORT"), 4, std::to_string(port));
    return url;
}

} // namespace

TEST(HttpForm, OpensOnlyHttpUrlsWithAValidPort)
{
    const LocalCollector collector;
    struct Case {
        const char *url;
        std::uint32_t result;
        const char *path;
    };
    const Case cases[] = {
        {"HtTp://127.0.0.1:PORT/collect?x=1", 0, "/collect?x=1"},
        {"http://127.0.0.1:PORT\\collect", 0, "/collect"},
        {"http://127.0.0.1:PORT", 0, "/"},
        {"ftp://127.0.0.1:PORT/", 5, nullptr},
        {"http://127.0.0.1:0/PORT", 5, nullptr},
        {"http://127.0.0.1:70000/PORT", 5, nullptr},
        {"http://127.0.0.1:8o/PORT", 5, nullptr},
        {"http://:PORT/", 5, nullptr},
    };
    std::size_t answered = 0;
    for (const Case &c : cases) {
        CHttpForm form;
        form.SetUrl(withPort(c.url, collector.port()));
        form.AddField("k", "v");
        EXPECT_EQ(form.Post(), c.result) << c.url;
        std::uint32_t status = 1;
        form.GetStatusCode(status);
        EXPECT_EQ(status, c.path ? 200u : 0u) << c.url;
        if (c.path) {
            ASSERT_TRUE(collector.waitForRequests(++answered));
            EXPECT_EQ(collector.requests().back().path, c.path) << c.url;
        }
    }
    CHttpForm empty;
    EXPECT_EQ(empty.Post(), 2u);
    std::uint32_t status = 1;
    EXPECT_FALSE(empty.GetStatusCode(status));
    EXPECT_EQ(status, 0u);
}

TEST(HttpForm, KeepsFieldsAcrossPostsUntilCleared)
{
    const LocalCollector collector;
    CHttpForm form;
    form.SetUrl(collector.url());
    form.AddField("a", "1");
    EXPECT_EQ(form.Post(), 0u);
    form.AddField("b", "2 & 3");
    EXPECT_EQ(form.Post(), 0u);
    form.Clear();
    form.SetUrl(collector.url());
    EXPECT_EQ(form.Post(), 0u) << "a form without fields posts an empty body";
    ASSERT_TRUE(collector.waitForRequests(3));
    const auto requests = collector.requests();
    EXPECT_EQ(requests[0].body, "a=1");
    EXPECT_EQ(requests[1].body, "a=1&b=2%20%26%203");
    EXPECT_EQ(requests[2].body, "");
    EXPECT_EQ(requests[2].headers.at("content-length"), "0");
}

TEST(HttpForm, ALargeBodyArrivesWhole)
{
    const LocalCollector collector;
    CHttpForm form;
    form.SetUrl(collector.url());
    const std::string value(100'000, 'x');
    form.AddField("big", value);
    EXPECT_EQ(form.Post(), 0u);
    ASSERT_TRUE(collector.waitForRequests(1));
    EXPECT_EQ(collector.requests()[0].body, "big=" + value);
}

TEST(HttpForm, APeerThatHangsUpMidBodyIsNoSuccess)
{
    const LoopbackServer hangingUp([](int connection) {
        std::array<char, 512> head{};
        return read(connection, head.data(), head.size()) >= 0;
    });
    CHttpForm form;
    form.SetUrl("http://127.0.0.1:" + std::to_string(hangingUp.port()) + "/collect");
    form.AddField("big", std::string(32 << 20, 'x'));
    EXPECT_EQ(form.Post(), 5u);
    std::uint32_t status = 1;
    EXPECT_TRUE(form.GetStatusCode(status));
    EXPECT_EQ(status, 0u);
}

TEST(StringStream, HandsOutChunksOnceItHasASize)
{
    const std::string text = "abcdefg";
    StringInStream stream(text);
    const char *data = nullptr;
    std::uint32_t count = 0;
    EXPECT_FALSE(stream.Read(data, count));
    EXPECT_FALSE(stream.SetChunkSize(0));
    ASSERT_TRUE(stream.SetChunkSize(3));
    std::string read;
    while (stream.Read(data, count) && count > 0)
        read.append(data, count);
    EXPECT_EQ(read, text);
    EXPECT_EQ(stream.length(), 7u);
    EXPECT_TRUE(stream.Read(data, count));
    EXPECT_EQ(count, 0u);
}

TEST(HttpLog, StartsAnewOnlyPastItsLimitAndWritesWholeRecords)
{
    const TempFolder folder;
    const std::pair<std::size_t, bool> sizes[] = {{262144, true}, {262145, false}};
    for (const auto &[size, kept] : sizes) {
        const std::string path = folder.write("logs/Recovery.log", std::string(size, '.'));
        {
            CHttpLog log(path, false);
            log.Write("CHttpUtil::SendWithStream", 42, CHttpLog::Error, "InternetWriteFile: error:%d", 55);
        }
        const std::string content = readFile(path);
        EXPECT_EQ(content.size() > size, kept) << size;
        const std::string record = content.substr(kept ? size : 0);
        EXPECT_THAT(record,
                    testing::MatchesRegex("\\[Error\\] InternetWriteFile: error:55 \\(CHttpUtil::SendWithStream, "
                                          "42, [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\)\r\n"));
    }

    testing::internal::CaptureStderr();
    {
        CHttpLog mirrored(folder.path("logs/mirrored.log"), true);
        mirrored.Write("source", 7, CHttpLog::Warning, "seen %s", "twice");
    }
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_THAT(console, testing::MatchesRegex(">> seen twice \\(source, 7, .*\\)\r\n")) << "no level on the console";
    EXPECT_THAT(readFile(folder.path("logs/mirrored.log")), testing::StartsWith("[Warning] seen twice (source, 7, "));

    const std::string path = folder.path("logs/threads.log");
    {
        CHttpLog log(path, false);
        std::vector<std::thread> writers;
        for (int writer = 0; writer < 4; ++writer)
            writers.emplace_back([&log, writer] {
                for (int line = 0; line < 50; ++line)
                    log.Write("writer", line, CHttpLog::Info, "%d %s", writer, std::string(500, 'w').c_str());
            });
        for (std::thread &writer : writers)
            writer.join();
    }
    const std::string content = readFile(path);
    std::size_t records = 0;
    for (std::size_t start = 0; start < content.size(); ++records) {
        const std::size_t end = content.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_THAT(content.substr(start, end - start), testing::MatchesRegex("\\[Info\\] [0-3] w+ \\(writer, .*\\)"));
        start = end + 2;
    }
    EXPECT_EQ(records, 200u);
}
