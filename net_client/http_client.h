#pragma once

#include "net_client/tcp_socket.h"

#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

/// A parsed "http://" or "https://" address. Texts are UTF-8.
struct HttpUrl {
    std::string url;
    bool isHttps = false;
    /// Without scheme, port or path.
    std::string host;
    std::uint16_t port = 80;
    /// From the first "/" or "\" after the host, query included; empty when there is none.
    std::string path;
};

/// What the progress callback is told about the file being streamed.
struct HttpProgress {
    std::uint64_t total = 0;
    std::uint64_t sent = 0;
};

/// Called on the requesting thread with an event of HttpEvent, its record, 0 and the caller's value.
using HttpProgressCallback = void (*)(int event, const void *record, int reserved, int user);

namespace HttpEvent {
/// The record is the HttpProgress.
inline constexpr int progress = 1;
/// The record is the upload state, which then holds 2.
inline constexpr int finished = 2;
/// No record.
inline constexpr int cancelled = 3;
} // namespace HttpEvent

/// What a request returns. Socket failures while reading give SocketResult values (10000 + errno).
namespace HttpCode {
inline constexpr int sent = 0;
inline constexpr int tlsWriteFailed = 2;
inline constexpr int sendFailed = 3;
inline constexpr int hostNotResolved = 5;
inline constexpr int connectFailed = 6;
inline constexpr int tlsSetupFailed = 7;
inline constexpr int tlsHandshakeFailed = 8;
inline constexpr int notConnected = 9;
inline constexpr int attachmentMissing = 10;
inline constexpr int bodyTooLarge = 11;
/// From StatusCode: the answer had no three-character status.
inline constexpr int noStatus = 12;
inline constexpr int cancelled = 13;
} // namespace HttpCode

/// The largest request body, and the largest sum of attachments.
inline constexpr std::uint64_t maxHttpBodySize = 52'428'800;

/// The HTTP/1.1 client with which the survey and the feedback program post their forms as multipart/form-data,
/// over TCP or over TLS with the server's certificate and name checked against the system's trust store.
///
/// One request at a time, on one thread. Each request begins with Reset; only Cancel may be called from another
/// thread, at any time. Every wait of a request ends after the idle time without progress.
class CHttpPtl
{
public:
    /// False for another scheme, a port of 0, above 65535 or not a number.
    [[nodiscard]] static bool ParseUrl(HttpUrl &url, std::string_view text);

    /// The client of the process.
    [[nodiscard]] static CHttpPtl &Create();

    CHttpPtl();
    CHttpPtl(const CHttpPtl &) = delete;
    CHttpPtl &operator=(const CHttpPtl &) = delete;
    virtual ~CHttpPtl();

    /// Forgets the last request. The cancel flag stays as it is.
    void Reset();
    void AddHeader(std::string name, std::string value);
    void AddField(std::string name, std::string value);
    /// The file is read when the request is sent.
    bool AddFile(std::string name, std::string path);
    void SetProgressCallback(HttpProgressCallback callback, int user);

    /// Asks the running or the next request to stop; it then returns 13 and clears the flag.
    void Cancel(bool stop);
    void SetIdleTimeout(std::chrono::milliseconds idle);

    /// Sends the form and reads the answer: 0 whatever its status, else an HttpCode.
    int Post(const HttpUrl &url);
    /// Sends the text fields urlencoded, with the query after the path.
    int Get(const HttpUrl &url, const std::string &query);
    /// Resolves, connects and shakes hands, and leaves the connection open: 0, 5, 6, 7, 8 or 13.
    int Open(const HttpUrl &url);
    void Close();

    /// The status of the last answer, or 12 when it had none of three characters.
    [[nodiscard]] int StatusCode() const;
    /// The values of every Set-Cookie line, joined without separator.
    [[nodiscard]] std::string Cookies() const { return m_cookies; }
    /// Appends the head of the last answer; returns its length.
    std::size_t RawHead(std::vector<char> &head) const;
    /// Sets the socket's receive (side 0) or send time-out of the open connection.
    bool SetTimeout(int milliseconds, int side);

private:
    struct FormItem {
        bool isFile = false;
        std::string name;
        std::string value;
        std::string partHeader;
    };

    [[nodiscard]] int connectTo(const HttpUrl &url);
    [[nodiscard]] int resolveHost(const std::string &host, std::string &address) const;
    [[nodiscard]] int startTls(const std::string &host);
    [[nodiscard]] int finish(int code);
    [[nodiscard]] bool cancelled() const { return m_cancel.load(); }
    [[nodiscard]] SocketWait socketWait() const { return {m_idle, m_cancelFd}; }

    [[nodiscard]] std::string requestHead(const std::string &method, const std::string &target) const;
    [[nodiscard]] int sendMultipartBody(const std::string &target);
    [[nodiscard]] int sendFile(const FormItem &item, std::uint64_t size);
    [[nodiscard]] int sendText(std::string_view bytes);
    [[nodiscard]] int receive(char *buffer, std::size_t size, std::size_t &count);
    [[nodiscard]] int readResponse();
    int appendReceived(const char *data, std::size_t size);
    int parseHead();
    void freeTls();
    void report(int event, const void *record) const;

    CTcpSocket &m_socket;
    int m_connection = -1;
    int m_cancelFd = -1;
    std::atomic<bool> m_cancel = false;
    std::chrono::milliseconds m_idle{30'000};

    std::vector<std::pair<std::string, std::string>> m_headers;
    std::vector<FormItem> m_items;
    bool m_hasFiles = false;
    bool m_isHttps = false;
    std::string m_boundary;

    SSL_CTX *m_tlsContext = nullptr;
    SSL *m_tls = nullptr;

    HttpProgressCallback m_callback = nullptr;
    int m_callbackUser = 0;
    HttpProgress m_progress;
    int m_uploadState = 0;

    std::string m_raw;
    std::string m_rawHead;
    std::string m_statusText;
    std::string m_cookies;
    std::map<std::string, std::string> m_responseHeaders;
    int m_receiveState = 100;
    int m_headState = 0;
    std::vector<char> m_buffer;
};

/// Appends "?name=value", or "&name=value" to a text that has something, both percent-encoded.
void appendQueryParam(std::string &text, std::string_view name, std::string_view value);

/// The text with every byte but unreserved ones as "%XX".
[[nodiscard]] std::string percentEncoded(std::string_view text);
