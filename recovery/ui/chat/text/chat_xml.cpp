#include "recovery/ui/chat/text/chat_xml.h"

#include "recovery/ui/chat/text/sys_template.h"

#include <QXmlStreamReader>

#include <array>
#include <charconv>
#include <string_view>

namespace {

/// Far deeper than any message the app writes.
constexpr int maximumXmlDepth = 256;

bool nestsTooDeep(const QString &text)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > maximumXmlDepth)
                return true;
            break;
        case QXmlStreamReader::EndElement: --depth; break;
        default: break;
        }
    }
    return false;
}

void appendUtf8(std::string &out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

/// The character a reference between "&" and ";" stands for; 0 when it is none.
char32_t referencedCharacter(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, char32_t>, 5> named{
        {{"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''}}};
    for (const auto &[entity, character] : named)
        if (name == entity)
            return character;
    if (name.size() < 2 || name[0] != '#')
        return 0;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    std::uint32_t code = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    const bool valid = error == std::errc() && end == digits.data() + digits.size() && code > 0 && code <= 0x10FFFF &&
                       (code < 0xD800 || code > 0xDFFF);
    return valid ? static_cast<char32_t>(code) : 0;
}

} // namespace

bool parseChatXml(const QString &text, QDomDocument &document)
{
    if (nestsTooDeep(text))
        return false;
    // Built here rather than by QDomDocument's parser, which drops blank-only text such as a separator of one space.
    document = QDomDocument(QStringLiteral("message"));
    QXmlStreamReader reader(text);
    QDomNode current = document;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            QDomElement element = document.createElement(reader.name().toString());
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            current = current.appendChild(element);
            break;
        }
        case QXmlStreamReader::EndElement: current = current.parentNode(); break;
        case QXmlStreamReader::Characters:
            if (!current.isDocument())
                current.appendChild(reader.isCDATA() ? QDomNode(document.createCDATASection(reader.text().toString()))
                                                     : QDomNode(document.createTextNode(reader.text().toString())));
            break;
        default: break;
        }
    }
    return !reader.hasError() && !document.documentElement().isNull();
}

QString chatXmlText(const QDomDocument &document, const char *tag)
{
    return findDomElement(document.documentElement(), QString::fromLatin1(tag)).text();
}

std::string xmlAttributeValue(const std::string &text, const char *name)
{
    const size_t found = text.find(name);
    if (found == std::string::npos)
        return {};
    const size_t open = text.find('"', found);
    if (open == std::string::npos)
        return {};
    const size_t close = text.find('"', open + 1);
    if (close == std::string::npos)
        return {};
    return text.substr(open + 1, close - open - 1);
}

std::string decodeXmlEntities(const std::string &text)
{
    static constexpr size_t longestReference = 10;
    std::string out;
    out.reserve(text.size());
    for (size_t position = 0; position < text.size();) {
        if (text[position] == '&') {
            const size_t end = text.find(';', position + 1);
            if (end != std::string::npos && end - position <= longestReference) {
                if (const char32_t character =
                        referencedCharacter(std::string_view(text).substr(position + 1, end - position - 1))) {
                    appendUtf8(out, character);
                    position = end + 1;
                    continue;
                }
            }
        }
        out += text[position++];
    }
    return out;
}
