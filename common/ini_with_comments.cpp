#include "common/ini_with_comments.h"

#include "common/app_log.h"
#include "common/ini_text_format.h"
#include "platform/whole_file.h"

#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

bool isCommentLine(const QString &line)
{
    const QString trimmed = line.trimmed();
    return trimmed.startsWith('#') || trimmed.startsWith(';');
}

/// The rewrite makes a new file beside the one that a link names: a writable file alone does not let it through.
bool folderTakesARewrite(const QString &target)
{
    return QFileInfo(QFileInfo(target).absolutePath()).isWritable();
}

/// The file that the path names, a link followed once: what is read and replaced from then on.
QString targetOf(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

/// Why what stands at the path is not read as a settings file.
QString refusalOf(int error)
{
    switch (error) {
    case EINVAL:
    case EISDIR:
    case ELOOP: return QStringLiteral("it is no regular file");
    case EFBIG: return QStringLiteral("it is larger than %1 bytes").arg(IniWithComments::largestFileBytes);
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace

IniWithComments::IniWithComments(const QString &path) : m_path(path), m_target(targetOf(path))
{
    if (const std::optional<QString> refusal = load(); refusal) {
        logError("Settings file %s is not read: %s", qUtf8Printable(path), qUtf8Printable(*refusal));
        m_settings.reset();
    }
}

IniWithComments::~IniWithComments() = default;

QSettings::Format IniWithComments::format()
{
    // Qt keeps only a few custom formats for the whole process.
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("ini"), myReadFunc, myWriteFunc, Qt::CaseSensitive);
    return registered;
}

std::optional<QString> IniWithComments::load()
{
    std::optional<FileSnapshot> read = readRegularFile(m_target.toStdString(), largestFileBytes);
    if (!read && errno != ENOENT)
        return refusalOf(errno);
    if (m_settings && read == m_read)
        return std::nullopt;
    // The settings object reads and writes only a copy in a folder of the process's own, never a name that another
    // writer could point elsewhere between a look and an open.
    if (!m_copies)
        m_copies = std::make_unique<QTemporaryDir>();
    const QString copy = m_copies->filePath(QStringLiteral("settings-%1.ini").arg(++m_loads));
    const QByteArray bytes = read ? QByteArray::fromStdString(read->bytes) : QByteArray();
    if (!m_copies->isValid() || replaceFile(copy.toStdString(), bytes.toStdString()))
        return QStringLiteral("no private copy can be made");
    readIniComment(bytes);
    m_read = std::move(read);
    m_settings = std::make_unique<QSettings>(copy, format());
    return std::nullopt;
}

bool IniWithComments::setValue(const QString &key, const QVariant &value)
{
    if (!m_settings) {
        logError("Settings file %s was not read: %s is not written", qUtf8Printable(m_path), qUtf8Printable(key));
        return false;
    }
    // Another writer may have changed the file, or put something else in its place, since it was read.
    if (const std::optional<QString> refusal = load(); refusal) {
        logError("Settings file %s is not written: %s", qUtf8Printable(m_path), qUtf8Printable(*refusal));
        return false;
    }
    if (m_settings->status() == QSettings::FormatError) {
        logError("Settings file %s did not read cleanly: %s is not written", qUtf8Printable(m_path),
                 qUtf8Printable(key));
        return false;
    }
    if (!folderTakesARewrite(m_target)) {
        logError("Settings file %s cannot be written: %s is not written", qUtf8Printable(m_path), qUtf8Printable(key));
        return false;
    }
    if (!keySurvivesIniRoundTrip(key)) {
        logError("Settings key %s would not read back unchanged: not written", qUtf8Printable(key));
        return false;
    }
    if (!survivesIniRoundTrip(value)) {
        logError("Settings value of %s would not read back unchanged: not written", qUtf8Printable(key));
        return false;
    }
    // Every key is written again, and a value read from a line that no writer can give back would be lost with it.
    const QStringList keys = m_settings->allKeys();
    const auto lost = std::find_if(keys.cbegin(), keys.cend(), [this](const QString &stored) {
        return !survivesIniRoundTrip(m_settings->value(stored));
    });
    if (lost != keys.cend()) {
        logError("Settings value of %s would not read back after a rewrite: %s is not written", qUtf8Printable(*lost),
                 qUtf8Printable(key));
        return false;
    }
    const std::optional<QVariant> before =
        m_settings->contains(key) ? std::optional(m_settings->value(key)) : std::nullopt;
    m_settings->setValue(key, value);
    // Written now, so that a folder that refuses the new file, as a sticky one does for another user's, is told to
    // the caller rather than only logged when the object goes.
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError && WriteIniComment())
        return true;
    logError("Settings file %s could not be written: %s is not written", qUtf8Printable(m_path), qUtf8Printable(key));
    // The file is as it was: so is the key.
    before ? m_settings->setValue(key, *before) : m_settings->remove(key);
    m_settings->sync();
    return false;
}

QVariant IniWithComments::value(const QString &key, const QVariant &defaultValue) const
{
    return m_settings ? m_settings->value(key, defaultValue) : defaultValue;
}

void IniWithComments::readIniComment(const QByteArray &text)
{
    iniCommentLines.clear();
    QTextStream stream(text);
    stream.setCodec("UTF-8");
    QString line;
    for (int number = 0; stream.readLineInto(&line); ++number) {
        if (isCommentLine(line))
            iniCommentLines[number] = line;
    }
}

bool IniWithComments::WriteIniComment()
{
    const std::optional<std::string> rewritten = readFileBytes(m_settings->fileName().toStdString());
    if (!rewritten) {
        logError("WriteIniComment read %s failed!", qUtf8Printable(m_settings->fileName()));
        return false;
    }
    QTextStream input(QByteArray::fromStdString(*rewritten));
    input.setCodec("UTF-8");
    QString text;
    auto comment = iniCommentLines.cbegin();
    int number = 0;
    const auto writeLine = [&](const QString &line) {
        text += line + '\n';
        ++number;
    };
    QString line;
    while (input.readLineInto(&line)) {
        for (; comment != iniCommentLines.cend() && comment->first == number; ++comment)
            writeLine(comment->second);
        writeLine(line);
    }
    for (; comment != iniCommentLines.cend(); ++comment)
        writeLine(comment->second);

    // A new file beside the old one takes its name: nothing that stands there meanwhile is written into.
    const std::string target = m_target.toStdString();
    const std::string bytes = text.toStdString();
    if (const std::error_code error = replaceFile(target, bytes, FileReaders::AsBefore)) {
        logError("WriteIniComment replace %s failed: %s", qUtf8Printable(m_target), error.message().c_str());
        return false;
    }
    m_read = readRegularFile(target, largestFileBytes);
    return true;
}
