#pragma once

#include "analytics/c_http_util.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

/// One field of a form.
struct FormPart {
    std::string name;
    std::string value;
};

/// A form of ordered fields posted url-encoded to one URL, one post at a time. Fields stay until `Clear`.
/// Calling order: SetUrl, AddField for each field, Post, GetStatusCode.
class CHttpForm
{
public:
    void SetUrl(std::string url) { m_url = std::move(url); }
    /// UTF-8 name and value; both are percent-encoded on the way out.
    void AddField(std::string name, std::string value);

    /// 0 once the response came; 2 without a URL; 3 when the body could not be read; 5 when the URL is not http or
    /// https, or nothing or not all came through.
    std::uint32_t Post();

    /// The status code of the last post's response, 0 when none came; false before the first post.
    bool GetStatusCode(std::uint32_t &code) const { return m_util.GetStatusCode(code); }

    /// Empties the URL and the fields.
    void Clear();

    void SetTimeLimit(std::chrono::milliseconds limit) { m_util.SetTimeLimit(limit); }

    [[nodiscard]] const std::vector<FormPart> &parts() const { return m_parts; }
    /// The body that `Post` sends: "name=value" joined by "&", each percent-encoded as UTF-8.
    [[nodiscard]] std::string encodedBody() const;

private:
    std::string m_url;
    CHttpUtil m_util;
    std::vector<FormPart> m_parts;
};
