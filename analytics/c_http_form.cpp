#include "analytics/c_http_form.h"

#include "analytics/string_in_stream.h"
#include "platform/form_encoding.h"

#include <string_view>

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
        appendFormEncoded(body, part.name);
        body += '=';
        appendFormEncoded(body, part.value);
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
