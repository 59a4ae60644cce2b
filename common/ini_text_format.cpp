#include "common/ini_text_format.h"

#include <QBuffer>
#include <QDataStream>
#include <QFileDevice>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QTextStream>

#include <mutex>

namespace {

const QString invalidText = QStringLiteral("@Invalid()");
const QString byteArrayPrefix = QStringLiteral("@ByteArray(");
const QString rectPrefix = QStringLiteral("@Rect(");
const QString sizePrefix = QStringLiteral("@Size(");
const QString pointPrefix = QStringLiteral("@Point(");
const QString variantPrefix = QStringLiteral("@Variant(");
constexpr QDataStream::Version variantStreamVersion = QDataStream::Qt_4_0;
const QString topLevelHeader = QStringLiteral("[General]");
const QString generalGroup = QStringLiteral("general");
const QString escapedGeneralGroup = QStringLiteral("%general");
const QString escapedGeneralHeader = QStringLiteral("[%General]");
const QByteArray lineEnd = "\r\n";
constexpr int quotedMinimum = 2;

QString latin1Text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QString withoutOuterQuotes(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() >= quotedMinimum && trimmed.startsWith('"') && trimmed.endsWith('"'))
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

/// One key line, scanned as the reader sees it.
struct KeyLine {
    int separator = -1;
    QList<int> commas;
    /// Where a comment cuts the line, or its length.
    int end = 0;
    bool danglingBackslash = false;
    /// A double quote was left open at the end: the next item of a list would start inside it.
    bool endsInQuotes = false;
};

KeyLine scanKeyLine(const QString &line)
{
    KeyLine scan;
    scan.end = line.size();
    bool inQuotes = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == '\\') {
            if (i + 1 == line.size()) {
                scan.danglingBackslash = true;
                break;
            }
            ++i;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (inQuotes) {
            continue;
        } else if (c == '=' && scan.separator < 0) {
            scan.separator = i;
        } else if (c == ',' && scan.separator >= 0) {
            scan.commas.append(i);
        } else if (c == ';' || c == '#') {
            scan.end = i;
            break;
        }
    }
    scan.endsInQuotes = inQuotes;
    return scan;
}

/// The value of the text after a key line's separator.
QVariant valueOfKeyLine(const QString &line, const KeyLine &scan)
{
    if (scan.commas.isEmpty())
        return iniTextToValue(withoutOuterQuotes(line.mid(scan.separator + 1, scan.end - scan.separator - 1)));
    QVariantList items;
    int from = scan.separator + 1;
    for (const int comma : scan.commas) {
        items.append(iniTextToValue(withoutOuterQuotes(line.mid(from, comma - from))));
        from = comma + 1;
    }
    items.append(iniTextToValue(withoutOuterQuotes(line.mid(from, scan.end - from))));
    return items;
}

QString groupPrefixOf(const QString &header, bool &complete)
{
    const int close = header.indexOf(']');
    complete = close >= 0;
    const QString name = header.mid(1, complete ? close - 1 : -1).trimmed();
    if (name.compare(generalGroup, Qt::CaseInsensitive) == 0)
        return {};
    if (name.compare(escapedGeneralGroup, Qt::CaseInsensitive) == 0)
        return generalGroup + '/';
    return name + '/';
}

bool needsQuotes(const QString &text)
{
    if (text.isEmpty())
        return false;
    return text.contains(',') || text.contains(';') || text.contains('#') || text.contains('"') ||
           text.front().isSpace() || text.back().isSpace();
}

bool isTextValue(const QVariant &value)
{
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QKeySequence: return true;
    default: return false;
    }
}

QString scalarText(const QVariant &value)
{
    if (!value.isValid())
        return invalidText;
    if (isTextValue(value)) {
        const QString text = value.toString();
        return text.startsWith('@') ? '@' + text : text;
    }
    switch (static_cast<QMetaType::Type>(value.type())) {
    case QMetaType::QByteArray: return byteArrayPrefix + latin1Text(value.toByteArray()) + ')';
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return rectPrefix + QStringLiteral("%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return sizePrefix + QStringLiteral("%1 %2)").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return pointPrefix + QStringLiteral("%1 %2)").arg(p.x()).arg(p.y());
    }
    default: {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(variantStreamVersion);
        stream << value;
        return variantPrefix + latin1Text(bytes) + ')';
    }
    }
}

bool isList(const QVariant &value)
{
    const int type = value.userType();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

/// Numbers and flags read back as their texts.
bool readsBackAs(const QVariant &read, const QVariant &written)
{
    if (isTextValue(written))
        return read.userType() == QMetaType::QString && read.toString() == written.toString();
    return read == written;
}

/// Whether `form`, as the whole value of a line, reads back as `value`; before another item of a list it must also
/// close its quotes, so that the next comma still splits.
bool formReadsBack(const QString &form, const QVariant &value, bool beforeAnotherItem)
{
    const QString written = QStringLiteral("x = ") + form;
    if (written.contains('\n') || written.contains('\r'))
        return false;
    // The file holds UTF-8, which has no form for half of a surrogate pair: the line is read as it will be stored.
    const QString line = QString::fromUtf8(written.toUtf8());
    const KeyLine scan = scanKeyLine(line);
    if (scan.danglingBackslash || scan.separator < 0 || !scan.commas.isEmpty() ||
        (beforeAnotherItem && scan.endsInQuotes))
        return false;
    return readsBackAs(valueOfKeyLine(line, scan), value);
}

/// The text of a single value: bare or in double quotes, the first of the two that reads back as it is. The reader
/// has no escape for a double quote, so a text holding one may read back only in one of them, or in neither.
std::optional<QString> scalarForm(const QVariant &value, bool beforeAnotherItem)
{
    const QString text = scalarText(value);
    const QString quoted = '"' + text + '"';
    const bool quotedFirst = needsQuotes(text);
    for (const QString &form : {quotedFirst ? quoted : text, quotedFirst ? text : quoted}) {
        if (formReadsBack(form, value, beforeAnotherItem))
            return form;
    }
    return std::nullopt;
}

/// An item that is no number counts as 0.
QList<int> numbersOf(const QStringList &items)
{
    QList<int> numbers;
    for (const QString &item : items)
        numbers.append(item.toInt());
    return numbers;
}

/// The header of a key's group and the name that its line begins with.
struct KeyPlace {
    QString header;
    QString name;
};

KeyPlace placeOf(const QString &key)
{
    const int slash = key.lastIndexOf('/');
    if (slash < 0)
        return {topLevelHeader, key};
    const QString group = key.left(slash);
    const QString header =
        group.compare(QStringLiteral("General"), Qt::CaseInsensitive) == 0 ? escapedGeneralHeader : '[' + group + ']';
    return {header, key.mid(slash + 1)};
}

/// The key as the settings object keeps it: without empty groups.
QString storedKey(const QString &key)
{
    return key.split('/', Qt::SkipEmptyParts).join('/');
}

/// The files whose last read failed. The settings object writes what it read again together with its changes, also
/// after a read that failed and kept nothing of the file: such a file is not written until it reads cleanly again.
class UnreadFiles
{
public:
    void record(const QIODevice &device, bool read)
    {
        const QString name = nameOf(device);
        if (name.isEmpty())
            return;
        const std::lock_guard lock(m_mutex);
        if (read)
            m_names.remove(name);
        else
            m_names.insert(name);
    }

    [[nodiscard]] bool contains(const QIODevice &device)
    {
        const QString name = nameOf(device);
        const std::lock_guard lock(m_mutex);
        return !name.isEmpty() && m_names.contains(name);
    }

private:
    static QString nameOf(const QIODevice &device)
    {
        const auto *file = qobject_cast<const QFileDevice *>(&device);
        return file ? file->fileName() : QString();
    }

    std::mutex m_mutex;
    QSet<QString> m_names;
};

UnreadFiles &unreadFiles()
{
    static UnreadFiles files;
    return files;
}

} // namespace

QStringList splitIniArguments(const QString &text, int open)
{
    const int close = text.lastIndexOf(')');
    return text.mid(open + 1, close - open - 1).split(' ');
}

QVariant iniTextToValue(const QString &text)
{
    if (!text.startsWith('@'))
        return text;
    if (text.startsWith(QStringLiteral("@@")))
        return text.mid(1);
    if (text == invalidText)
        return {};
    if (!text.endsWith(')'))
        return text;
    if (text.startsWith(byteArrayPrefix))
        return text.mid(byteArrayPrefix.size(), text.size() - byteArrayPrefix.size() - 1).toLatin1();
    if (text.startsWith(variantPrefix)) {
        QByteArray bytes = text.mid(variantPrefix.size()).toLatin1();
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        stream.setVersion(variantStreamVersion);
        QVariant value;
        stream >> value;
        return value;
    }
    const struct {
        const QString &prefix;
        int items;
    } shapes[] = {{rectPrefix, 4}, {sizePrefix, 2}, {pointPrefix, 2}};
    for (const auto &shape : shapes) {
        if (!text.startsWith(shape.prefix))
            continue;
        const QStringList items = splitIniArguments(text, shape.prefix.size() - 1);
        if (items.size() != shape.items)
            return text;
        const QList<int> n = numbersOf(items);
        if (shape.items == 4)
            return QRect(n[0], n[1], n[2], n[3]);
        return &shape.prefix == &sizePrefix ? QVariant(QSize(n[0], n[1])) : QVariant(QPoint(n[0], n[1]));
    }
    return text;
}

std::optional<QString> valueToIniText(const QVariant &value)
{
    if (!isList(value))
        return scalarForm(value, false);
    const QVariantList items = value.toList();
    // One item reads back as that item alone, none as an empty text.
    if (items.size() < 2)
        return std::nullopt;
    QStringList forms;
    for (const QVariant &item : items) {
        const std::optional<QString> form = scalarForm(item, forms.size() + 1 < items.size());
        if (!form)
            return std::nullopt;
        forms.append(*form);
    }
    return forms.join(',');
}

bool survivesIniRoundTrip(const QVariant &value)
{
    return valueToIniText(value).has_value();
}

bool myReadFunc(QIODevice &device, QSettings::SettingsMap &map)
{
    QTextStream stream(&device);
    stream.setCodec("UTF-8");
    QString prefix;
    bool result = true;
    QString line;
    while (stream.readLineInto(&line)) {
        if (line.trimmed().isEmpty())
            continue;
        if (line.startsWith('[')) {
            bool complete = true;
            prefix = groupPrefixOf(line, complete);
            result = result && complete;
            continue;
        }
        const KeyLine scan = scanKeyLine(line);
        if (scan.danglingBackslash)
            result = false;
        if (scan.separator < 0)
            continue;
        const QString name = line.left(scan.separator).trimmed();
        if (name.isEmpty())
            continue;
        map.insert(prefix + name, valueOfKeyLine(line, scan));
    }
    unreadFiles().record(device, result);
    return result;
}

bool keySurvivesIniRoundTrip(const QString &key)
{
    const QString stored = storedKey(key);
    if (stored.isEmpty())
        return false;
    const KeyPlace place = placeOf(stored);
    QByteArray text = (place.header + '\n' + place.name + QStringLiteral(" = 0\n")).toUtf8();
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    QSettings::SettingsMap read;
    return myReadFunc(buffer, read) && read.size() == 1 && read.firstKey() == stored;
}

bool myWriteFunc(QIODevice &device, const QSettings::SettingsMap &map)
{
    if (unreadFiles().contains(device))
        return false;
    QString previousHeader;
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
        const KeyPlace place = placeOf(entry.key());
        // Keys are case-sensitive, so groups that differ only in case each get a header of their own.
        if (place.header != previousHeader) {
            if (!previousHeader.isEmpty())
                device.write(lineEnd);
            if (device.write(place.header.toUtf8() + lineEnd) == -1)
                return false;
            previousHeader = place.header;
        }
        // A value that would not read back makes the whole rewrite fail, so the file stays as it was.
        const std::optional<QString> text = valueToIniText(entry.value());
        if (!text || device.write(place.name.toUtf8() + " = " + text->toUtf8() + lineEnd) == -1)
            return false;
    }
    return true;
}
