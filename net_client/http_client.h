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

/// One entry of a form: a text field, or a file that is read when the request is sent.
struct HttpFormItem {
    bool isFile = false;
    std::string name;
    /// The field's text, or the file's path.
    std::string value;
    /// Everything before the content, up to and including its empty line.
    std::string partHeader;
};

/// The largest request body, and the largest sum of attachments.
inline constexpr std::uint64_t maxHttpBodySize = 52'428'800;

/// The HTTP/1.1 client with which the survey and the feedback program post their forms as multipart/form-data,
/// over TCP or over TLS with the server's certificate and name checked against the system's trust store.
///
/// One request at a time, on one thread. Each request begins with Reset; only Cancel may be called from another
/// thread, at any time. Every wait of a request ends after the idle time without progress, and the whole request
/// after its limit (ETIMEDOUT as a socket result), so that a server that answers a byte now and then cannot keep it
/// going.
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
    /// The time that a whole request may take; one second more is given for each 64 KiB of its body.
    void SetRequestTimeout(std::chrono::milliseconds limit);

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

    /// Adds the Content-Type of a urlencoded form (kind 0), of JSON (1), or an empty one.
    void SetContentType(int kind);
    /// Appends what the TLS connection brings until it ends, zero bytes included; true when something came.
    bool ReadAllTls(std::string &text);
    /// Notes the connection's cipher, and the subject and issuer of this side's certificate: false without one.
    bool TlsInfo();
    [[nodiscard]] const std::string &TlsCipher() const { return m_tlsCipher; }
    [[nodiscard]] const std::string &TlsSubject() const { return m_tlsSubject; }
    [[nodiscard]] const std::string &TlsIssuer() const { return m_tlsIssuer; }
    /// The values of the hidden fields "lt" and "execution" of the last answer's page; false unless both are there.
    bool FormTokens(std::string &lt, std::string &execution) const;
    /// The number after the first "|" of a reply such as "...0?...|42" whose last "?" follows a "0"; else 0.
    [[nodiscard]] static int ReplyCode(std::string_view text);

    /// Whether requests write the address they parse and the TLS library's errors to standard output, as the
    /// survey's diagnostics do. Off unless a program turns it on.
    static void SetTracing(bool on);

private:
    [[nodiscard]] int connectTo(const HttpUrl &url);
    [[nodiscard]] int ResolveHost(const std::string &host, std::string &address) const;
    [[nodiscard]] int StartTls(const std::string &host);
    [[nodiscard]] int finish(int code);
    [[nodiscard]] bool cancelled() const { return m_cancel.load(); }
    [[nodiscard]] SocketWait socketWait() const { return {m_idle, m_cancelFd, m_deadline}; }
    void startRequest();

    [[nodiscard]] static std::string MakeBoundary();
    [[nodiscard]] static std::string BuildRequestLine(const std::string &method, const std::string &target);
    [[nodiscard]] std::string requestHead(const std::string &method, const std::string &target) const;
    [[nodiscard]] std::uint64_t ContentLength(std::uint64_t fileBytes) const;
    [[nodiscard]] int BuildMultipartBody(const std::string &target);
    [[nodiscard]] int SendForm(const std::string &target);
    [[nodiscard]] int SendFile(const HttpFormItem &item, std::uint64_t size);
    [[nodiscard]] int SendText(std::string_view bytes);
    [[nodiscard]] int receive(char *buffer, std::size_t size, std::size_t &count);
    [[nodiscard]] int ReadResponse();
    int AppendReceived(const char *data, std::size_t size);
    int ParseHead();
    void freeTls();
    void report(int event, const void *record) const;

    CTcpSocket &m_socket;
    int m_connection = -1;
    int m_cancelFd = -1;
    std::atomic<bool> m_cancel = false;
    std::chrono::milliseconds m_idle{30'000};
    std::chrono::milliseconds m_requestLimit{120'000};
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();

    std::vector<std::pair<std::string, std::string>> m_headers;
    std::vector<HttpFormItem> m_items;
    bool m_hasFiles = false;
    bool m_isHttps = false;
    std::string m_boundary;

    SSL_CTX *m_tlsContext = nullptr;
    SSL *m_tls = nullptr;
    std::string m_tlsCipher;
    std::string m_tlsSubject;
    std::string m_tlsIssuer;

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

// Text helpers of the answer's reader.

/// Removes leading blanks; a text of blanks alone stays as it is.
void trimLeadingSpaces(std::string &text);
/// The text before the first `character`; empty when there is none.
[[nodiscard]] std::string textBefore(std::string_view text, char character);
/// Splits "name: value" at the first `separator`, the value without its leading blanks. False, and nothing set, for an
/// empty line or a line without the separator.
bool splitHeaderLine(std::string_view line, char separator, std::string &name, std::string &value);
/// The bytes and one NUL after them; empty for no bytes.
[[nodiscard]] std::string bytesToText(const std::vector<char> &bytes);
/// The text after the first `open` up to the next `close`; empty when either is missing.
[[nodiscard]] std::string textBetween(std::string_view text, char open, char close);
