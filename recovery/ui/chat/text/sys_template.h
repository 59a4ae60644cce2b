#pragma once

// Reading the XML of chat system messages: finding elements, member lists, and filling a system-message template.
// Nothing here fails: what is missing gives a null element, an empty list or an empty text.

#include <QDomElement>
#include <QDomNode>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

/// One member of a member list: user name and nickname.
using ChatMember = std::pair<QString, QString>;

/// The first descendant of `node`, depth first in document order, with that tag and, when `attribute` is not empty,
/// that attribute value. The node itself is never a match.
[[nodiscard]] QDomElement findDomElement(const QDomNode &node, const QString &tag, const QString &attribute = {},
                                         const QString &value = {});

/// The "member" children of the first "memberlist" below the node.
[[nodiscard]] std::vector<ChatMember> parseMemberList(const QDomNode &node);
[[nodiscard]] QString separatorText(const QDomNode &node);
/// The members' nicknames joined by the link's separator.
[[nodiscard]] QString memberNames(const QDomElement &link);
/// A "link_plain" link's own text, else its member names.
[[nodiscard]] QString linkValue(const QDomElement &link);

/// Names written between two "$", in order, duplicates included.
[[nodiscard]] QStringList dollarPlaceholders(const QString &text);
/// Names written between "${" and "}", in order.
[[nodiscard]] QStringList bracePlaceholders(const QString &text);

/// Replaces every "${name}" in one pass: a value that itself holds a placeholder is left as it is.
[[nodiscard]] QString substituteBracePlaceholders(const QString &text,
                                                  const std::function<QString(const QString &)> &value);

/// The first "template" below the node with every "$name$" replaced by the value of the link of that name.
[[nodiscard]] QString substituteSysTemplate(const QDomNode &node);
