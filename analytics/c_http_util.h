#pragma once

#include "platform/http_session.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class HttpInStream;

/// One HTTP session with its current request: a request is opened from a URL, given headers, and sent with its body
/// in one blocking exchange, after which its status code can be read.
class CHttpUtil
{
public:
    /// Result codes of a send.
    enum Result : std::uint32_t {
        Sent = 0,
        SentWithoutBody = 1,
        BadSource = 2,
        ReadFailed = 3,
        NotSent = 5,
    };

    CHttpUtil();

    /// Forgets the previous request and opens one for an http or https URL; false for any other URL, and for a
    /// port outside 1 to 65535.
    bool OpenRequest(const std::string &verb, const std::string &url);

    /// Adds a header to the open request, replacing one of the same name.
    bool AddHeader(const std::string &name, const std::string &value);

    /// Sends the open request with the stream as its body and waits for the response. Bodies go out with their
    /// request: without `sendRequest` only an empty stream succeeds.
    std::uint32_t SendWithStream(HttpInStream &stream, bool sendRequest);

    /// The same with text for the body. Text is UTF-8 either way; `utf8` stays for callers that say so.
    std::uint32_t SendString(bool sendRequest, const std::string &text, bool utf8);

    /// The status code of the last response; false when no request is open. A request that got no response reads 0.
    bool GetStatusCode(std::uint32_t &code) const;

    /// The longest time a send may take in all; zero, as at the start, leaves only the waits of one hour each.
    void SetTimeLimit(std::chrono::milliseconds limit);

    /// Keeps response bodies of up to `limit` bytes; a longer one makes its send fail.
    void KeepResponseBody(std::size_t limit);
    /// The body of the last response, when bodies are kept.
    [[nodiscard]] const std::string &ResponseBody() const { return m_body; }

private:
    std::uint32_t send(HttpInStream &stream);

    HttpSession m_session;
    bool m_requestOpen = false;
    std::string m_verb;
    HttpTarget m_target;
    HttpSession::Headers m_headers;
    std::uint32_t m_status = 0;
    std::string m_body;
};
