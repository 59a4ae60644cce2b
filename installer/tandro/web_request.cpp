#include "installer/tandro/web_request.h"

#include "platform/http_session.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace util {
namespace {

constexpr const char *userAgent = "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1;Trident/4.0)";
constexpr int securePort = 443;
constexpr int plainPort = 80;
constexpr int largestPort = 65535;
constexpr std::chrono::seconds connectTimeout{5};
constexpr const char *requestFailed = "Send http request failed";
/// The most of a response that is kept.
constexpr std::size_t largestResponse = 52'428'800;

/// The "Name: value" lines of a header text.
HttpSession::Headers headerLines(std::string_view text)
{
    HttpSession::Headers headers;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        const std::string_view line = text.substr(0, end);
        if (const std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            std::string_view value = line.substr(colon + 1);
            value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
            headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    }
    return headers;
}

/// The host and port of "host" or "host:port"; nothing for an empty host or a bad port.
std::optional<HttpTarget> targetOf(const web_request_info &request)
{
    HttpTarget target{.secure = request.secure, .host = request.host, .port = request.secure ? securePort : plainPort};
    if (const size_t colon = request.host.rfind(':'); colon != std::string::npos) {
        const std::string_view digits = std::string_view(request.host).substr(colon + 1);
        int port = 0;
        const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (failure != std::errc() || end != digits.data() + digits.size() || port < 1 || port > largestPort)
            return std::nullopt;
        target.port = port;
        target.host.resize(colon);
    }
    if (target.host.empty())
        return std::nullopt;
    target.path = request.path;
    return target;
}

} // namespace

void web_request(web_response &response, const web_request_info &request, error_record &error)
{
    error.reset();
    response = {};
    const std::optional<HttpTarget> target = targetOf(request);
    if (!target) {
        error.set(EINVAL, requestFailed);
        return;
    }
    HttpSession session(userAgent);
    session.setTimeouts(connectTimeout, request.time_limit);
    session.setTimeLimit(request.time_limit);
    if (!request.ca_file.empty())
        session.setCaFile(request.ca_file);
    if (!request.skip_response)
        session.keepResponseBodies(largestResponse);
    HttpSession::Headers headers = headerLines(request.headers);
    if (!request.body.empty())
        headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    bool bodyGiven = false;
    const HttpResult result = session.send(request.use_get ? "GET" : "POST", *target, headers, request.body.size(),
                                           [&]() -> std::optional<std::string_view> {
                                               if (bodyGiven)
                                                   return std::string_view();
                                               bodyGiven = true;
                                               return std::string_view(request.body);
                                           });
    if (!result.completed) {
        // The transport's code is no system error: a time-out would read as a full disk. The system's code is given
        // when there was one, and the transport's reason goes with the phrase.
        error.set(result.systemError ? result.systemError : -1,
                  result.errorText.empty() ? requestFailed : std::string(requestFailed) + ": " + result.errorText);
        return;
    }
    response.status = static_cast<int>(result.status);
    response.headers = result.headers;
    response.body = result.body;
}

} // namespace util
