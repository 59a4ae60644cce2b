#include "net_client/form_post.h"

#include "platform/service_settings.h"

namespace {

constexpr std::string_view editionWord = "Orbant";

struct Header {
    const char *name;
    const char *value;
};

constexpr Header browserHeaders[] = {
    {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8"},
    {"Accept-Encoding", "gzip, deflate"},
    {"Connection", "keep-alive"},
    {"User-Agent", "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/45.0.2454.101 Safari/537.36"},
};

} // namespace

std::string formProductTypeCode()
{
    return editionWord == "Vesh" ? "2" : "23";
}

std::string formsBaseUrl()
{
    std::string base = serviceSetting("Forms", "BaseUrl");
    while (base.ends_with('/'))
        base.pop_back();
    return base;
}

bool formUrl(HttpUrl &url, const std::string &path)
{
    const std::string base = formsBaseUrl();
    return !base.empty() && CHttpPtl::ParseUrl(url, base + path);
}

void beginFormPost(CHttpPtl &client, const HttpUrl &url)
{
    client.Reset();
    client.AddHeader("Host", url.host);
    for (const Header &header : browserHeaders)
        client.AddHeader(header.name, header.value);
}
