#include "analytics/c_http_util.h"

#include "analytics/c_http_log.h"
#include "analytics/string_in_stream.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

namespace {

constexpr const char *userAgent = "Skyvane for Windows";
constexpr std::chrono::hours longestWait{1};
constexpr std::uint32_t chunkSize = 10240;
constexpr int largestPort = 65535;

struct Scheme {
    std::string_view prefix;
    bool secure;
    int port;
};

constexpr Scheme schemes[] = {{"https://", true, 443}, {"http://", false, 80}};

bool sameNameIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && sameNameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

/// A port written as a plain decimal number from 1 to 65535.
std::optional<int> portOf(std::string_view text)
{
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > largestPort)
        return std::nullopt;
    return port;
}

std::optional<HttpTarget> targetOf(std::string_view url)
{
    const auto scheme = std::find_if(std::begin(schemes), std::end(schemes),
                                     [&](const Scheme &s) { return startsWithIgnoringCase(url, s.prefix); });
    if (scheme == std::end(schemes))
        return std::nullopt;
    HttpTarget target{.secure = scheme->secure, .port = scheme->port};
    url.remove_prefix(scheme->prefix.size());
    const std::size_t pathStart = std::min(url.find_first_of("/\\"), url.size());
    std::string_view hostPart = url.substr(0, pathStart);
    target.path = url.substr(pathStart);
    // A backslash begins the path as a slash does.
    if (!target.path.empty())
        target.path.front() = '/';
    if (const std::size_t colon = hostPart.find(':'); colon != std::string_view::npos) {
        const std::optional<int> port = portOf(hostPart.substr(colon + 1));
        if (!port)
            return std::nullopt;
        target.port = *port;
        hostPart = hostPart.substr(0, colon);
    }
    if (hostPart.empty())
        return std::nullopt;
    target.host = hostPart;
    return target;
}

} // namespace

CHttpUtil::CHttpUtil() : m_session(userAgent)
{
    m_session.setTimeouts(longestWait, longestWait);
}

void CHttpUtil::SetTimeLimit(std::chrono::milliseconds limit)
{
    m_session.setTimeLimit(limit);
}

void CHttpUtil::KeepResponseBody(std::size_t limit)
{
    m_session.keepResponseBodies(limit);
}

bool CHttpUtil::OpenRequest(const std::string &verb, const std::string &url)
{
    m_requestOpen = false;
    m_headers.clear();
    m_status = 0;
    m_body.clear();
    if (!m_session.isOpen())
        return false;
    const std::optional<HttpTarget> target = targetOf(url);
    if (!target)
        return false;
    m_verb = verb;
    m_target = *target;
    m_requestOpen = true;
    return true;
}

bool CHttpUtil::AddHeader(const std::string &name, const std::string &value)
{
    if (!m_requestOpen)
        return false;
    std::erase_if(m_headers, [&](const auto &header) { return sameNameIgnoringCase(header.first, name); });
    m_headers.emplace_back(name, value);
    return true;
}

std::uint32_t CHttpUtil::SendWithStream(HttpInStream &stream, bool sendRequest)
{
    if (!sendRequest)
        return stream.length() == 0 ? Sent : NotSent;
    if (!m_requestOpen)
        return NotSent;
    if (stream.length() == 0)
        return send(stream) == Sent ? SentWithoutBody : NotSent;
    if (!stream.SetChunkSize(chunkSize))
        return BadSource;
    return send(stream);
}

std::uint32_t CHttpUtil::send(HttpInStream &stream)
{
    const HttpSession::BodyReader read = [&]() -> std::optional<std::string_view> {
        const char *data = nullptr;
        std::uint32_t count = 0;
        if (!stream.Read(data, count))
            return std::nullopt;
        return std::string_view(data, count);
    };
    HttpResult result = m_session.send(m_verb, m_target, m_headers, stream.length(), read);
    m_status = result.completed ? static_cast<std::uint32_t>(result.status) : 0;
    m_body = std::move(result.body);
    if (result.bodyReadFailed)
        return ReadFailed;
    if (result.completed)
        return Sent;
    if (result.bodyStarted && !result.bodySent)
        CHttpLog::instance().Write("CHttpUtil::SendWithStream", __LINE__, CHttpLog::Error,
                                   "InternetWriteFile: error:%d", result.error);
    return NotSent;
}

std::uint32_t CHttpUtil::SendString(bool sendRequest, const std::string &text, bool)
{
    StringInStream stream(text);
    return SendWithStream(stream, sendRequest);
}

bool CHttpUtil::GetStatusCode(std::uint32_t &code) const
{
    code = 0;
    if (!m_requestOpen)
        return false;
    code = m_status;
    return true;
}
