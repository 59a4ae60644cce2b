#include "analytics/c_http_form.h"

#include "analytics/string_in_stream.h"

#include <string_view>

namespace {

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

/// Percent-encodes every byte but the unreserved ones, so that no text can add or change fields.
void appendEncoded(std::string &body, std::string_view text)
{
    constexpr std::string_view hex = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            body += c;
        } else {
            body += '%';
            body += hex[byte >> 4];
            body += hex[byte & 0xF];
        }
    }
}

} // namespace

void CHttpForm::AddField(std::string name, std::string value)
{
    m_parts.push_back({std::move(name), std::move(value)});
}

void CHttpForm::Clear()
{
    m_url.clear();
    m_parts.clear();
}

std::string CHttpForm::encodedBody() const
{
    std::string body;
    for (const FormPart &part : m_parts) {
        if (!body.empty())
            body += '&';
        appendEncoded(body, part.name);
        body += '=';
        appendEncoded(body, part.value);
    }
    return body;
}

std::uint32_t CHttpForm::Post()
{
    if (m_url.empty())
        return CHttpUtil::BadSource;
    if (!m_util.OpenRequest("POST", m_url))
        return CHttpUtil::NotSent;
    m_util.AddHeader("Content-Type", "application/x-www-form-urlencoded");
    if (m_parts.empty()) {
        StringInStream nothing({});
        return m_util.SendWithStream(nothing, true) == CHttpUtil::SentWithoutBody ? CHttpUtil::Sent
                                                                                  : CHttpUtil::NotSent;
    }
    return m_util.SendString(true, encodedBody(), false);
}
