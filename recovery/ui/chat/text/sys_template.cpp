#include "recovery/ui/chat/text/sys_template.h"

#include <functional>

QDomElement findDomElement(const QDomNode &node, const QString &tag, const QString &attribute, const QString &value)
{
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        const QDomElement element = child.toElement();
        if (element.tagName() == tag && (attribute.isEmpty() || element.attribute(attribute) == value))
            return element;
        if (const QDomElement found = findDomElement(child, tag, attribute, value); !found.isNull())
            return found;
    }
    return {};
}

std::vector<ChatMember> parseMemberList(const QDomNode &node)
{
    std::vector<ChatMember> members;
    const QDomElement list = findDomElement(node, QStringLiteral("memberlist"));
    for (QDomNode child = list.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.toElement().tagName() != QLatin1String("member"))
            continue;
        members.emplace_back(findDomElement(child, QStringLiteral("username")).text(),
                             findDomElement(child, QStringLiteral("nickname")).text());
    }
    return members;
}

QString separatorText(const QDomNode &node)
{
    return findDomElement(node, QStringLiteral("separator")).text();
}

QString memberNames(const QDomElement &link)
{
    const std::vector<ChatMember> members = parseMemberList(link);
    if (members.empty())
        return {};
    const QString separator = separatorText(link);
    QString names = members.front().second;
    for (size_t index = 1; index < members.size(); ++index)
        names += separator + members[index].second;
    return names;
}

QString linkValue(const QDomElement &link)
{
    if (link.isNull())
        return {};
    if (link.attribute(QStringLiteral("type")) == QLatin1String("link_plain"))
        return link.text();
    return memberNames(link);
}

QStringList dollarPlaceholders(const QString &text)
{
    QStringList names;
    for (int open = text.indexOf(u'$'); open >= 0;) {
        const int close = text.indexOf(u'$', open + 1);
        if (close < 0)
            break;
        names << text.mid(open + 1, close - open - 1);
        open = text.indexOf(u'$', close + 1);
    }
    return names;
}

QStringList bracePlaceholders(const QString &text)
{
    static const QString opening = QStringLiteral("${");
    QStringList names;
    for (int open = text.indexOf(opening); open >= 0;) {
        const int close = text.indexOf(u'}', open + opening.size());
        if (close < 0)
            break;
        names << text.mid(open + opening.size(), close - open - opening.size());
        open = text.indexOf(opening, close + 1);
    }
    return names;
}

namespace {

/// Copies the text with every placeholder between `opening` and `closing` replaced by its value, scanning once.
QString substituteOnce(const QString &text, const QString &opening, QChar closing,
                       const std::function<QString(const QString &)> &value)
{
    QString result;
    int copied = 0;
    for (int open = text.indexOf(opening); open >= 0;) {
        const int close = text.indexOf(closing, open + opening.size());
        if (close < 0)
            break;
        result += QStringView(text).mid(copied, open - copied);
        result += value(text.mid(open + opening.size(), close - open - opening.size()));
        copied = close + 1;
        open = text.indexOf(opening, copied);
    }
    result += QStringView(text).mid(copied);
    return result;
}

} // namespace

QString substituteBracePlaceholders(const QString &text, const std::function<QString(const QString &)> &value)
{
    return substituteOnce(text, QStringLiteral("${"), u'}', value);
}

QString substituteSysTemplate(const QDomNode &node)
{
    const QString sentence = findDomElement(node, QStringLiteral("template")).text();
    return substituteOnce(sentence, QStringLiteral("$"), u'$', [&](const QString &name) {
        return linkValue(findDomElement(node, QStringLiteral("link"), QStringLiteral("name"), name));
    });
}
