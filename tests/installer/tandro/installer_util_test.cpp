#include "installer/tandro/installer_util.h"
#include "installer/tandro/web_request.h"
#include "platform/folders.h"
#include "tests/support/files.h"
#include "tests/support/tls_collector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <tuple>

namespace {

/// What reading the file's piece gives: its bytes, or the text of the failure.
std::string pieceOf(const std::string &path, std::uint32_t offset, std::uint32_t length)
{
    std::string bytes;
    try {
        util::read_file_content(path, bytes, offset, length);
        return "bytes:" + bytes;
    } catch (const std::runtime_error &error) {
        return error.what();
    } catch (const util::ferror &error) {
        return error.phrase();
    }
}

} // namespace

TEST(InstallerUtil, ReadsAPieceOfAFileOrSaysWhyNot)
{
    const TempFolder folder;
    const std::string empty = folder.write("empty", "");
    const std::string ten = folder.write("ten", "0123456789");
    const std::string large = folder.path("large");
    { // sparse: nothing of it is read
        std::ofstream file(large, std::ios::binary);
        file.seekp(util::largest_read);
        file.put('x');
    }
    std::filesystem::create_symlink(ten, folder.path("link"));
    const std::tuple<std::string, std::uint32_t, std::uint32_t, std::string> cases[] = {
        {empty, 0, util::whole_length, "bytes:"},
        {empty, 0, 4, "The file too short or param invalid."},
        {ten, 0, util::whole_length, "bytes:0123456789"},
        {ten, 8, util::whole_length, "bytes:89"},
        {ten, 8, 4, "The file was read successfully, but it was too short"},
        {large, 0, util::largest_read + 1, "A single read cannot be greater than 50MB"},
        {large, util::largest_read, 1, "bytes:x"},
        {folder.path("missing"), 0, util::whole_length, "Can't open file"},
        {folder.path("link"), 0, util::whole_length, "Can't open file"},
        {folder.path(""), 0, util::whole_length, "Can't open file"},
    };
    for (const auto &[path, offset, length, expected] : cases)
        EXPECT_EQ(pieceOf(path, offset, length), expected) << path << ' ' << offset << ' ' << length;

    util::error_record record;
    std::string buffer(4, '\0');
    util::read_file_exact(util::file_handle(), buffer.data(), 4, record);
    EXPECT_EQ(record.phrase(), "Invalid file handle");
    EXPECT_EQ(record.code(), -1);
}

TEST(InstallerUtil, WritesAndDeletesWholeFiles)
{
    const TempFolder folder;
    const std::string path = folder.path("a/b/安装.dat");
    util::write_file_content(path, std::string("\0第一", 7));
    EXPECT_EQ(readFile(path), std::string("\0第一", 7));
    // A link at the path is replaced, and what it pointed at stays.
    const std::string target = folder.write("target", "kept");
    std::filesystem::create_symlink(target, folder.path("link"));
    util::write_file_content(folder.path("link"), "new");
    EXPECT_EQ(readFile(target), "kept");
    EXPECT_EQ(readFile(folder.path("link")), "new");
    EXPECT_THROW(util::write_file_content(folder.path("target/x"), "x"), util::ferror);

    util::error_record record;
    util::delete_file(path, record);
    EXPECT_FALSE(record);
    EXPECT_FALSE(std::filesystem::exists(path));
    util::delete_file(path, record);
    EXPECT_FALSE(record) << "a file that is not there";
    util::delete_file(folder.path("a"), record);
    EXPECT_EQ(record.phrase(), "Can't delete file");
    EXPECT_EQ(util::native_error_text(record), "Native system error: Can't delete file\r\nError details: 0x" +
                                                   util::format("%08x", EISDIR) + ", " + system_error_text(EISDIR));
}

TEST(InstallerUtil, FormatsFindsItsFolderAndSplitsPathsOfOtherSystems)
{
    EXPECT_EQ(util::format("%s-%d%c!", "安装", 7, '\0'), "安装-7");
    EXPECT_EQ(util::wformat(L"%ls-%d", L"安装", 7), L"安装-7");
    EXPECT_EQ(util::wformat(L"%ls", std::wstring(1000, L'字').c_str()).size(), 1000u);

    EXPECT_EQ(util::special_folder_path(util::common_app_data_folder), sharedDataFolder());
    util::error_record record;
    EXPECT_EQ(util::special_folder_path(26, record), "");
    EXPECT_EQ(record.phrase(), "Can't get special folder path");
    EXPECT_THROW((void)util::special_folder_path(26), util::ferror);

    const std::tuple<const char *, const char *, const char *> paths[] = {
        // path, its root, its parent
        {"D:\\a\\b\\", "D:\\", "D:\\a"},
        {"D:\\a", "D:\\", "D:\\"},
        {"\\\\server\\share\\x\\y", "\\\\server\\share", "\\\\server\\share\\x"},
        {"\\\\server\\share\\x", "\\\\server\\share", "\\\\server\\share"},
        {"/usr/lib/", "/", "/usr"},
        {"/usr", "/", "/"},
        {"name", "", "name"},
    };
    for (const auto &[path, root, parent] : paths) {
        EXPECT_EQ(util::root_path(path), root) << path;
        EXPECT_EQ(util::parent_path(path), parent) << path;
    }
}

TEST(InstallerUtil, AWebRequestBringsTheAnswerUnlessItIsSkipped)
{
    const TempFolder folder;
    const TlsCollector collector;
    collector.writeAuthority(folder.path("authority.pem"));
    for (const bool skip : {false, true}) {
        const util::web_request_info request{.host = collector.host(),
                                             .path = "/collect",
                                             .headers = "X-Test: 1\r\nX-Other: 2",
                                             .body = "v=1&t=event",
                                             .skip_response = skip,
                                             .ca_file = folder.path("authority.pem")};
        util::web_response response;
        util::error_record record;
        util::web_request(response, request, record);
        EXPECT_FALSE(record) << skip;
        EXPECT_EQ(response.status, 200) << skip;
        EXPECT_EQ(response.headers.starts_with("HTTP/1.1 200 Answer\r\n"), !skip) << response.headers;
        EXPECT_EQ(response.body, "");
    }
    ASSERT_TRUE(collector.waitForRequests(2));
}

namespace {

/// A loopback socket that listens and never answers, or, closed, a port where no one listens; its "host:port".
std::string loopbackHost(bool listening, int &socketOut)
{
    socketOut = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(socketOut, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        getsockname(socketOut, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    if (listening) {
        [[maybe_unused]] const int listened = listen(socketOut, 4);
    } else {
        close(socketOut);
        socketOut = -1;
    }
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

} // namespace

// A request that fails in the transport tells its own reason, and a system error only when there was one.
TEST(InstallerUtil, AFailedWebRequestNamesTheTransportsReasonNotAnUnrelatedSystemError)
{
    const struct {
        bool listening;
        int code;
        const char *reason;
    } cases[] = {{true, -1, "Timeout"}, {false, ECONNREFUSED, "connect"}};
    for (const auto &each : cases) {
        int server = -1;
        const util::web_request_info request{.host = loopbackHost(each.listening, server),
                                             .path = "/collect",
                                             .time_limit = std::chrono::milliseconds(300)};
        util::web_response response;
        util::error_record record;
        util::web_request(response, request, record);
        if (server >= 0)
            close(server);
        EXPECT_EQ(response.status, 0) << each.reason;
        EXPECT_EQ(record.code(), each.code) << each.reason << ": " << util::native_error_text(record);
        EXPECT_TRUE(record.phrase().starts_with("Send http request failed")) << record.phrase();
        EXPECT_NE(record.phrase().find(each.reason), std::string::npos) << record.phrase();
    }
}
