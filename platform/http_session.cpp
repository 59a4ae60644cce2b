#include "platform/http_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace {

struct Upload {
    const HttpSession::BodyReader *body = nullptr;
    std::uint64_t remaining = 0;
    std::string_view pending;
    HttpResult *result = nullptr;
};

std::size_t readBody(char *buffer, std::size_t size, std::size_t items, void *data)
{
    auto &upload = *static_cast<Upload *>(data);
    upload.result->bodyStarted = true;
    if (upload.pending.empty() && upload.remaining > 0) {
        const std::optional<std::string_view> chunk = (*upload.body)();
        if (!chunk) {
            upload.result->bodyReadFailed = true;
            return CURL_READFUNC_ABORT;
        }
        upload.pending = chunk->substr(0, std::min<std::uint64_t>(chunk->size(), upload.remaining));
    }
    const std::size_t count = std::min(size * items, upload.pending.size());
    std::memcpy(buffer, upload.pending.data(), count);
    upload.pending.remove_prefix(count);
    upload.remaining -= count;
    if (upload.remaining == 0 && upload.pending.empty())
        upload.result->bodySent = true;
    return count;
}

struct Download {
    std::optional<std::size_t> limit;
    HttpResult *result = nullptr;
};

std::size_t receiveBody(char *buffer, std::size_t size, std::size_t items, void *data)
{
    auto &download = *static_cast<Download *>(data);
    const std::size_t count = size * items;
    if (!download.limit)
        return count;
    std::string &body = download.result->body;
    if (count > *download.limit - body.size()) {
        download.result->bodyTooLong = true;
        return 0;
    }
    body.append(buffer, count);
    return count;
}

std::size_t receiveHeader(char *buffer, std::size_t size, std::size_t items, void *data)
{
    auto &download = *static_cast<Download *>(data);
    const std::size_t count = size * items;
    std::string &headers = download.result->headers;
    if (download.limit && count <= *download.limit - std::min(*download.limit, headers.size()))
        headers.append(buffer, count);
    return count;
}

int askStop(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return (*static_cast<const std::function<bool()> *>(data))() ? 1 : 0;
}

std::string urlOf(const HttpTarget &target)
{
    // A literal IPv6 address needs its brackets in a URL.
    const bool bareIpv6 = target.host.find(':') != std::string::npos && !target.host.starts_with('[');
    const std::string host = bareIpv6 ? '[' + target.host + ']' : target.host;
    return (target.secure ? "https://" : "http://") + host + ':' + std::to_string(target.port) +
           (target.path.empty() ? "/" : target.path);
}

/// Curl keeps a global state that must exist before the first handle, on any thread.
void initialiseOnce()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

CURL *handleOf(void *handle)
{
    return static_cast<CURL *>(handle);
}

} // namespace

HttpSession::HttpSession(std::string userAgent) : m_userAgent(std::move(userAgent))
{
    initialiseOnce();
    m_handle = curl_easy_init();
}

HttpSession::~HttpSession()
{
    if (m_handle)
        curl_easy_cleanup(handleOf(m_handle));
}

void HttpSession::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds stalled)
{
    m_connectTimeout = connect;
    m_stalledTimeout = stalled;
}

HttpResult HttpSession::send(const std::string &verb, const HttpTarget &target, const Headers &headers,
                             std::uint64_t bodyLength, const BodyReader &body)
{
    HttpResult result;
    if (!m_handle) {
        result.error = CURLE_FAILED_INIT;
        return result;
    }
    CURL *curl = handleOf(m_handle);
    curl_easy_reset(curl);
    const std::string url = urlOf(target);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, m_userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeout.count()));
    if (m_stalledTimeout.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, static_cast<long>(m_stalledTimeout.count() / 1000)));
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_timeLimit.count()));
    if (m_stop) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, askStop);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_stop);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    curl_slist *headerList = curl_slist_append(nullptr, "Expect:");
    for (const auto &[name, value] : headers)
        headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

    Upload upload{&body, bodyLength, {}, &result};
    if (verb == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        bodyLength = 0;
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    }
    Download download{m_bodyLimit, &result};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &download);
    if (bodyLength == 0)
        result.bodySent = true;

    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headerList);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    if (code == CURLE_OK) {
        result.completed = true;
    } else {
        result.error = code;
        result.errorText = curl_easy_strerror(code);
        long systemError = 0;
        if (curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &systemError) == CURLE_OK)
            result.systemError = static_cast<int>(systemError);
    }
    return result;
}
