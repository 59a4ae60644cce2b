#pragma once

// The loose readers of the XML that chat messages carry. Message XML comes from the phone and is often broken, so
// each reader says "nothing" rather than fail.

#include <QDomDocument>
#include <QString>

#include <string>

/// Parses message XML, keeping text made only of blanks. False for text that is not XML, or that nests deeper than
/// any message does (a parse would run out of stack).
[[nodiscard]] bool parseChatXml(const QString &text, QDomDocument &document);

/// The text of the first element with that tag below the document's root; empty when there is none.
[[nodiscard]] QString chatXmlText(const QDomDocument &document, const char *tag);

/// The value of an attribute found by a plain text search: the text between the first double quote after the first
/// occurrence of the name and the next double quote. No "=" is needed, and the name may end a longer name.
[[nodiscard]] std::string xmlAttributeValue(const std::string &text, const char *name);

/// Replaces the five named XML entities and numeric character references; anything else stays as written.
[[nodiscard]] std::string decodeXmlEntities(const std::string &text);
