#include "net_client/content_types.h"
#include "net_client/http_client.h"
#include "tests/support/files.h"
#include "tests/support/form_server.h"
#include "tests/support/loopback_server.h"
#include "tests/support/widgets.h"

#include <gmock/gmock.h>
#include <sys/socket.h>

#include <cerrno>
#include <filesystem>
#include <future>

using testing::ElementsAre;

namespace {

HttpUrl urlOf(const std::string &text)
{
    HttpUrl url;
    EXPECT_TRUE(CHttpPtl::ParseUrl(url, text)) << text;
    return url;
}

/// Posts on a thread of its own, as the programs do, while the test thread waits.
int postFrom(CHttpPtl &client, const HttpUrl &url)
{
    auto result = std::async(std::launch::async, [&] { return client.Post(url); });
    return result.get();
}

std::string binaryContent(std::size_t size)
{
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 7919) % 251);
    return content;
}

} // namespace

TEST(HttpClient, ParsesAddresses)
{
    struct Case {
        const char *text;
        bool parses;
        bool isHttps;
        const char *host;
        int port;
        const char *path;
    };
    const Case cases[] = {
        {"HTTPS://Example.org/a", true, true, "Example.org", 443, "/a"},
        {"http://host", true, false, "host", 80, ""},
        {"http://host:8080/p?q=1", true, false, "host", 8080, "/p?q=1"},
        {"http://host\\a\\b", true, false, "host", 80, "\\a\\b"},
        {"http://host:0/", false},
        {"http://host:abc/", false},
        {"http://host:65536/", false},
        {"http://host:/", false},
        {"ftp://host/", false},
    };
    for (const Case &c : cases) {
        HttpUrl url;
        ASSERT_EQ(CHttpPtl::ParseUrl(url, c.text), c.parses) << c.text;
        if (!c.parses)
            continue;
        EXPECT_EQ(url.isHttps, c.isHttps) << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.path, c.path) << c.text;
    }
}

TEST(HttpClient, PostsFieldsAndFilesThatAnIndependentReaderTakesApart)
{
    const FormServer server;
    const TempFolder folder;
    // More than one chunk, with zero bytes and every other value.
    const std::string attachment = binaryContent(2'500'000);
    const std::string path = folder.write("日志.tar.gz", attachment);

    CHttpPtl client;
    client.Reset();
    client.AddHeader("Host", "127.0.0.1");
    client.AddHeader("Accept", "*/*");
    client.AddField("product", "6");
    client.AddField("content", "恢复不了我的照片 & more=1");
    client.AddField("a\"b\r\nc", "");
    ASSERT_TRUE(client.AddFile("attachment", path));
    ASSERT_EQ(postFrom(client, urlOf(server.baseUrl() + "/sys/add.html")), HttpCode::sent);
    EXPECT_EQ(client.StatusCode(), 200);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const ReceivedRequest &request = requests.front();
    EXPECT_EQ(request.requestLine, "POST /sys/add.html HTTP/1.1");
    EXPECT_TRUE(request.lengthMatches) << request.header("Content-Length") << " against " << request.body.size();
    std::vector<std::string> names;
    for (const auto &[name, value] : request.headers)
        names.push_back(name);
    EXPECT_THAT(names, ElementsAre("Host", "Accept", "Content-Type", "Content-Length"));

    const auto parts = parseMultipart(request.header("Content-Type"), request.body);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].name, "product");
    EXPECT_EQ(parts[0].data, "6");
    EXPECT_EQ(parts[1].data, "恢复不了我的照片 & more=1");
    EXPECT_EQ(parts[2].name, "a%22b%0D%0Ac");
    EXPECT_EQ(parts[3].fileName, "日志.tar.gz");
    EXPECT_EQ(parts[3].contentType, "application/x-gzip");
    EXPECT_TRUE(parts[3].data == attachment) << "The attachment arrived with " << parts[3].data.size() << " bytes";
}

TEST(HttpClient, AttachmentsReachASlowReaderWhole)
{
    const FormServer server(FormServer::Behaviour::SlowReader);
    const TempFolder folder;
    const std::string attachment = binaryContent(3'000'000);
    CHttpPtl client;
    client.Reset();
    client.AddFile("attachment", folder.write("backup.zip", attachment));
    ASSERT_EQ(postFrom(client, urlOf(server.baseUrl())), HttpCode::sent);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].lengthMatches);
    const auto parts = parseMultipart(requests[0].header("Content-Type"), requests[0].body);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].contentType, "application/zip");
    EXPECT_TRUE(parts[0].data == attachment);
}

TEST(HttpClient, AnEmptyFormIsTheClosingDelimiterAlone)
{
    const FormServer server;
    CHttpPtl client;
    client.Reset();
    ASSERT_EQ(postFrom(client, urlOf(server.baseUrl())), HttpCode::sent);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST / HTTP/1.1");
    EXPECT_EQ(requests[0].body.size(), 46u);
    EXPECT_TRUE(requests[0].lengthMatches);
}

TEST(HttpClient, ReadsTheStatusOfEachKindOfAnswer)
{
    const std::pair<const char *, int> cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200},
        {"HTTP/1.1 404 Not Found\r\n\r\n", 404},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", 500},
        {"HTTP/1.1 200\r\n\r\n", HttpCode::noStatus},
        {"<html>no status</html>\r\n\r\n", HttpCode::noStatus},
        {"HTTP/1.1 200 OK\r\nno colon\r\n\r\n", 200},
        {"", HttpCode::noStatus},
    };
    for (const auto &[answer, status] : cases) {
        const FormServer server(FormServer::Behaviour::Answer, answer);
        CHttpPtl client;
        client.Reset();
        client.AddField("product", "6");
        EXPECT_EQ(postFrom(client, urlOf(server.baseUrl())), HttpCode::sent) << answer;
        EXPECT_EQ(client.StatusCode(), status) << answer;
    }
}

TEST(HttpClient, StopsReadingAnAnswerThatWouldNotEnd)
{
    // What the server offers after its head; the client only needs the status, and keeps a bounded part of the rest.
    constexpr std::size_t offered = 64u << 20;
    const std::pair<const char *, int> cases[] = {
        {"HTTP/1.1 200 OK\r\nX-Padding: ", HttpCode::noStatus},         // a head without end
        {"HTTP/1.1 200 OK\r\nContent-Length: 4000000000\r\n\r\n", 200}, // a body without end
    };
    for (const auto &[head, status] : cases) {
        std::promise<std::size_t> sentBytes;
        const LoopbackServer server([&, head = std::string(head)](int connection) {
            std::string request;
            char buffer[4096];
            for (ssize_t got = 1;
                 got > 0 && !(request.find("\r\n\r\n") != std::string::npos && request.ends_with("--"));) {
                got = recv(connection, buffer, sizeof buffer, 0);
                request.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            }
            std::size_t sent = 0;
            const std::string piece(64 * 1024, 'x');
            bool open = send(connection, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            while (open && sent < offered) {
                const ssize_t written = send(connection, piece.data(), piece.size(), MSG_NOSIGNAL);
                open = written > 0;
                sent += open ? static_cast<std::size_t>(written) : 0;
            }
            sentBytes.set_value(sent);
            return true;
        });
        CHttpPtl client;
        client.Reset();
        EXPECT_EQ(postFrom(client, urlOf("http://127.0.0.1:" + std::to_string(server.port()))), HttpCode::sent) << head;
        EXPECT_EQ(client.StatusCode(), status) << head;
        EXPECT_LT(sentBytes.get_future().get(), offered / 2) << head;
    }
}

TEST(HttpClient, KeepsTheCookiesOfAnAnswer)
{
    const FormServer server(FormServer::Behaviour::Answer,
                            "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nContent-Length: 0\r\n\r\n");
    CHttpPtl client;
    client.Reset();
    ASSERT_EQ(postFrom(client, urlOf(server.baseUrl())), HttpCode::sent);
    EXPECT_EQ(client.Cookies(), "a=1b=2");
}

TEST(HttpClient, FailsWithoutSendingAnything)
{
    const TempFolder folder;
    const std::string exact = folder.path("exact.bin");
    const std::string over = folder.path("over.bin");
    writeFile(exact, "");
    writeFile(over, "");
    std::filesystem::resize_file(exact, maxHttpBodySize);
    std::filesystem::resize_file(over, maxHttpBodySize + 1);

    const std::pair<std::string, int> cases[] = {
        {folder.path("missing.txt"), HttpCode::attachmentMissing},
        {folder.path(), HttpCode::attachmentMissing},
        // The part's delimiter and header push exactly 50 MiB of attachment over the limit.
        {exact, HttpCode::bodyTooLarge},
        {over, HttpCode::bodyTooLarge},
    };
    for (const auto &[path, code] : cases) {
        const FormServer server;
        CHttpPtl client;
        client.Reset();
        client.AddField("product", "6");
        client.AddFile("attachment", path);
        EXPECT_EQ(postFrom(client, urlOf(server.baseUrl())), code) << path;
        EXPECT_TRUE(waitUntil([&] { return server.emptyConnections() == 1; })) << path;
        EXPECT_TRUE(server.requests().empty()) << path;
    }
}

TEST(HttpClient, ReportsAServerThatRefusesOrKeepsSilent)
{
    CHttpPtl client;
    client.Reset();
    EXPECT_EQ(postFrom(client, urlOf("http://127.0.0.1:" + std::to_string(FormServer::closedPort()))),
              HttpCode::connectFailed);

    const FormServer silent(FormServer::Behaviour::Silent);
    client.SetIdleTimeout(std::chrono::milliseconds(200));
    client.Reset();
    EXPECT_EQ(postFrom(client, urlOf(silent.baseUrl())), SocketResult::fromErrno(ETIMEDOUT));
}

TEST(HttpClient, AServerThatDripsItsAnswerEndsTheRequestAtItsLimit)
{
    // Each byte comes well within the idle time, so only a limit on the whole exchange can end it; a server that
    // falls silent meets the limit too, not only the idle time, which is far longer.
    const FormServer dripping(FormServer::Behaviour::Dripping);
    const FormServer silent(FormServer::Behaviour::Silent);
    CHttpPtl client;
    client.SetRequestTimeout(std::chrono::milliseconds(400));
    for (const auto &[server, idle] : {std::pair{&dripping, 2}, std::pair{&silent, 30}}) {
        client.SetIdleTimeout(std::chrono::seconds(idle));
        client.Reset();
        client.AddField("product", "6");
        auto result = std::async(std::launch::async, [&] { return client.Post(urlOf(server->baseUrl())); });
        const bool ended = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!ended)
            client.Cancel(true);
        ASSERT_TRUE(ended) << "the request did not end at its limit, idle time " << idle << " s";
        EXPECT_EQ(result.get(), SocketResult::fromErrno(ETIMEDOUT));
        EXPECT_EQ(server->requests().size(), 1u);
    }

    // The limit is the request's own: the next one gets it whole again.
    const FormServer server;
    client.Reset();
    EXPECT_EQ(postFrom(client, urlOf(server.baseUrl())), HttpCode::sent);
    EXPECT_EQ(client.StatusCode(), 200);
}

TEST(HttpClient, ACancelEndsTheRequestThatItStopped)
{
    const FormServer stalled(FormServer::Behaviour::Silent);
    CHttpPtl client;
    client.Reset();
    auto result = std::async(std::launch::async, [&] { return client.Post(urlOf(stalled.baseUrl())); });
    ASSERT_TRUE(waitUntil([&] { return stalled.requests().size() == 1; }));
    client.Cancel(true);
    EXPECT_EQ(result.get(), HttpCode::cancelled);

    // A stop that comes before the request is not lost, and is cleared by the request it stopped.
    const FormServer server;
    client.Cancel(true);
    client.Reset();
    EXPECT_EQ(postFrom(client, urlOf(server.baseUrl())), HttpCode::cancelled);
    EXPECT_TRUE(server.requests().empty());
    client.Reset();
    EXPECT_EQ(postFrom(client, urlOf(server.baseUrl())), HttpCode::sent);
}

TEST(HttpClient, AStopDuringAnAttachmentIsReported)
{
    static CHttpPtl *client = nullptr;
    static std::vector<int> events;
    events.clear();
    const auto stopOnFirstProgress = [](int event, const void *, int, int) {
        events.push_back(event);
        if (event == HttpEvent::progress)
            client->Cancel(true);
    };
    const FormServer server;
    const TempFolder folder;
    CHttpPtl stopped;
    client = &stopped;
    stopped.Reset();
    stopped.AddFile("attachment", folder.write("big.bin", binaryContent(3'000'000)));
    stopped.SetProgressCallback(stopOnFirstProgress, 0);
    EXPECT_EQ(postFrom(stopped, urlOf(server.baseUrl())), HttpCode::cancelled);
    EXPECT_EQ(events, std::vector<int>({HttpEvent::progress, HttpEvent::cancelled}));
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    EXPECT_FALSE(server.requests()[0].lengthMatches);
}

TEST(HttpClient, AnAttachmentThatShrinksOnTheWayEndsTheRequest)
{
    static std::string shrinking;
    const auto shrinkTheSecond = [](int event, const void *, int, int) {
        if (event == HttpEvent::progress)
            std::filesystem::resize_file(shrinking, 10);
    };
    const FormServer server;
    const TempFolder folder;
    shrinking = folder.write("second.log", std::string(100'000, 's'));
    CHttpPtl client;
    client.Reset();
    client.AddFile("first", folder.write("first.log", "first"));
    client.AddFile("second", shrinking);
    client.SetProgressCallback(shrinkTheSecond, 0);
    EXPECT_EQ(postFrom(client, urlOf(server.baseUrl())), HttpCode::attachmentMissing);
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    EXPECT_FALSE(server.requests()[0].lengthMatches);
}

TEST(HttpClient, OpenConnectsAndSendsNothing)
{
    const FormServer server;
    CHttpPtl client;
    EXPECT_EQ(client.Open(urlOf(server.baseUrl())), HttpCode::sent);
    client.Close();
    EXPECT_TRUE(waitUntil([&] { return server.emptyConnections() == 1; }));
    EXPECT_EQ(client.Open(urlOf("http://127.0.0.1:" + std::to_string(FormServer::closedPort()))),
              HttpCode::connectFailed);
}

TEST(HttpClient, AGetCarriesNoBodyHeadersWithoutABody)
{
    const FormServer server;
    CHttpPtl client;
    client.Reset();
    std::string query;
    appendQueryParam(query, "q", "a&b=c");
    ASSERT_EQ(client.Get(urlOf(server.baseUrl() + "/find"), query), HttpCode::sent);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "GET /find?q=a%26b%3Dc HTTP/1.1");
    EXPECT_EQ(requests[0].header("Content-Length"), "");
}

TEST(HttpClient, AGetNamesTheKindOfItsBody)
{
    const std::pair<int, const char *> kinds[] = {
        {0, "application/x-www-form-urlencoded"}, {1, "application/json; charset=UTF-8"}, {2, ""}};
    for (const auto &[kind, contentType] : kinds) {
        const FormServer server;
        CHttpPtl client;
        client.Reset();
        client.SetContentType(kind);
        ASSERT_EQ(client.Get(urlOf(server.baseUrl()), ""), HttpCode::sent);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("Content-Type"), contentType) << kind;
    }
}

TEST(HttpClient, FindsTheLoginTokensOfAnAnswersPage)
{
    const std::pair<std::string, std::vector<std::string>> pages[] = {
        {R"(<input name="lt" value="LT-1中"/><input name="execution" value="e2s1"/>)", {"LT-1中", "e2s1"}},
        {R"(<input name="lt" value="LT-1"/>)", {}},
        {"", {}},
    };
    for (const auto &[page, tokens] : pages) {
        const FormServer server(FormServer::Behaviour::Answer, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                                                   std::to_string(page.size()) + "\r\n\r\n" + page);
        CHttpPtl client;
        client.Reset();
        std::string lt;
        std::string execution;
        EXPECT_FALSE(client.FormTokens(lt, execution)) << "nothing received yet";
        ASSERT_EQ(postFrom(client, urlOf(server.baseUrl())), HttpCode::sent);
        EXPECT_EQ(client.FormTokens(lt, execution), !tokens.empty()) << page;
        if (!tokens.empty()) {
            EXPECT_EQ((std::vector<std::string>{lt, execution}), tokens);
        }
    }
}

TEST(HttpClient, TextHelpersOfTheReader)
{
    const std::pair<std::string, std::string> trimmed[] = {{"  200 OK", "200 OK"}, {"   ", "   "}, {"", ""}};
    for (auto [text, expected] : trimmed) {
        trimLeadingSpaces(text);
        EXPECT_EQ(text, expected);
    }
    EXPECT_EQ(textBefore("200 OK", ' '), "200");
    EXPECT_EQ(textBefore("200", ' '), "");
    EXPECT_EQ(textBetween(R"( value="LT-1" x)", '"', '"'), "LT-1");
    EXPECT_EQ(textBetween(R"( value="LT-1)", '"', '"'), "");
    EXPECT_EQ(bytesToText({'a', '\0', 'b'}), std::string("a\0b\0", 4));
    EXPECT_EQ(bytesToText({}), "");

    std::string name = "kept";
    std::string value = "kept";
    EXPECT_TRUE(splitHeaderLine("Content-Length:   5 ", ':', name, value));
    EXPECT_EQ(name + '|' + value, "Content-Length|5 ");
    for (const char *line : {"", "no separator"}) {
        name = value = "kept";
        EXPECT_FALSE(splitHeaderLine(line, ':', name, value)) << line;
        EXPECT_EQ(name + value, "keptkept") << line;
    }

    const std::pair<const char *, int> replies[] = {
        {"result0?code|42", 42}, {"a?b0?x|7|8", 7}, {"result1?code|42", 0}, {"?|5", 0}, {"0?no bar", 0}, {"", 0},
    };
    for (const auto &[reply, code] : replies)
        EXPECT_EQ(CHttpPtl::ReplyCode(reply), code) << reply;
}

TEST(HttpClient, OnlyATracingProgramWritesTheAddressItParses)
{
    HttpUrl url;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(CHttpPtl::ParseUrl(url, "http://ab:80/p"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    CHttpPtl::SetTracing(true);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(CHttpPtl::ParseUrl(url, "http://ab:80/p"));
    CHttpPtl::SetTracing(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ab:80/p\nb:80/p\n");
}

TEST(ContentTypes, FollowTheExtensionAsWritten)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/tmp/report.zip", "application/zip"},
        {"/tmp/REPORT.ZIP", "application/unknown"},
        {"/tmp/logs.tar.gz", "application/x-gzip"},
        {"/tmp/name.", "application/unknown"},
        {"/tmp/name", "application/unknown"},
        {"/tmp/a.folder/name", "application/unknown"},
        {"slides.pot", "application/unknown"},
        {"data.xml", "text/plain"},
        {"clip.wmv", "audio/x-ms-wmv"},
        {"icon.svg", "image/svg+xml"},
        {"notes.txt", "text/plain"},
    };
    for (const auto &[path, type] : cases)
        EXPECT_EQ(contentTypeForPath(path), type) << path;
    EXPECT_EQ(mimeTypeOf("pot,"), "application/vnd.ms-powerpoint");
    EXPECT_EQ(mimeTypeCount(), 481u);
}
