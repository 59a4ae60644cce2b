#pragma once

// The text form of a settings file with comments: how its lines become keys and values, and back.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QIODevice;

/// Reads "[section]" headers and "name = value" lines, UTF-8. "General" in any case is the top level, "%General" the
/// group "general". Outside double quotes "," splits a value into a list and ";" or "#" starts a comment; "\" keeps
/// the next character from doing either and stays in the text. False, with the keys read so far, after a header
/// without "]" or a line that ends in "\"; a file that reads so is remembered until it reads cleanly again.
bool myReadFunc(QIODevice &device, QSettings::SettingsMap &map);

/// Writes the keys in their map order, each under the header of its group, CR LF line ends. False after a failed
/// write, at a value that no text would give back as it is, or for a file whose last read failed: the keys it did not
/// give are missing from the map.
bool myWriteFunc(QIODevice &device, const QSettings::SettingsMap &map);

/// A value text as read: "@Invalid()", "@ByteArray(...)", "@Rect(...)", "@Size(...)", "@Point(...)", "@Variant(...)",
/// "@@..." for a text that begins with "@", else the text itself.
[[nodiscard]] QVariant iniTextToValue(const QString &text);

/// The text of a value as `myWriteFunc` writes it: lists comma-separated, and double quotes around every text that
/// holds ",", ";", "#" or a double quote, or has outer blanks, unless only the bare text reads back. Nothing when the
/// value would not read back as it is, or as its text for numbers and flags.
[[nodiscard]] std::optional<QString> valueToIniText(const QVariant &value);

/// The items between the "(" at `open` and the text's final ")", split at every single blank.
[[nodiscard]] QStringList splitIniArguments(const QString &text, int open);

/// Whether `valueToIniText` has a text for the value. A line break, a stray double quote or a final "\" can keep a
/// text from reading back; so can a list of fewer than two items.
[[nodiscard]] bool survivesIniRoundTrip(const QVariant &value);

/// Whether a key written to the file reads back as the same key. Names holding "=", ";", "#" or a double quote, or
/// beginning with "[", groups holding "]", outer blanks and line breaks are cut, split or renamed by the reader; so
/// is the group "General", which it takes for the top level.
[[nodiscard]] bool keySurvivesIniRoundTrip(const QString &key);
