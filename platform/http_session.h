#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Where a request goes: the parts of an http or https URL.
struct HttpTarget {
    bool secure = false;
    std::string host;
    int port = 0;
    /// From its "/", query included; empty for the root.
    std::string path;
};

/// How one exchange went.
struct HttpResult {
    /// A response arrived whole; `status` is its code.
    bool completed = false;
    /// The code of the response's status line, also when the response broke off after it; 0 before one came.
    long status = 0;
    /// The body source failed.
    bool bodyReadFailed = false;
    /// The connection asked for body bytes, so the request itself went out.
    bool bodyStarted = false;
    /// Every byte of the body went to the connection.
    bool bodySent = false;
    /// The transport's error code when the exchange failed.
    int error = 0;
    /// The system's error behind a failed exchange, such as a refused connection; 0 when the transport told none.
    int systemError = 0;
    /// The transport's own words for the failure; empty on success.
    std::string errorText;
    /// The response's status line and header lines, CRLF-separated, and its body, when the session keeps bodies.
    std::string headers;
    std::string body;
    /// The response body was longer than the session keeps, so the exchange was ended.
    bool bodyTooLong = false;
};

/// HTTP exchanges over one reused transport session, each made in one blocking call. The peer's certificate and host
/// name are always checked, against the system's authorities or the given CA file.
class HttpSession
{
public:
    /// Hands out the next bytes of a body; an empty view ends it, nothing is a failed read.
    using BodyReader = std::function<std::optional<std::string_view>()>;
    using Headers = std::vector<std::pair<std::string, std::string>>;

    explicit HttpSession(std::string userAgent);
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    [[nodiscard]] bool isOpen() const { return m_handle != nullptr; }

    /// The longest wait for a connection, and for the transfer to move at all.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds stalled);
    /// The longest time one exchange may take; zero for none.
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    /// Trusts the authorities of this file instead of the system's.
    void setCaFile(std::string path) { m_caFile = std::move(path); }
    /// Asked now and then during each exchange, at least about once a second while it waits: true ends it
    /// unfinished.
    void setStopRequest(std::function<bool()> stop) { m_stop = std::move(stop); }
    /// Keeps response bodies of up to `limit` bytes; a longer body ends its exchange unfinished. Bodies are dropped
    /// unread otherwise.
    void keepResponseBodies(std::size_t limit) { m_bodyLimit = limit; }

    /// Sends a request with a body of `bodyLength` bytes and waits for the response. A "GET" sends no body.
    HttpResult send(const std::string &verb, const HttpTarget &target, const Headers &headers, std::uint64_t bodyLength,
                    const BodyReader &body);

private:
    void *m_handle;
    std::string m_userAgent;
    std::chrono::milliseconds m_connectTimeout{0};
    std::chrono::milliseconds m_stalledTimeout{0};
    std::chrono::milliseconds m_timeLimit{0};
    std::string m_caFile;
    std::optional<std::size_t> m_bodyLimit;
    std::function<bool()> m_stop;
};
