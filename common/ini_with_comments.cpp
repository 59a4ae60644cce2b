#include "common/ini_with_comments.h"

#include "common/app_log.h"
#include "common/ini_text_format.h"
#include "platform/whole_file.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

namespace {

bool isCommentLine(const QString &line)
{
    const QString trimmed = line.trimmed();
    return trimmed.startsWith('#') || trimmed.startsWith(';');
}

/// The rewrite makes a new file beside the one that a link names and takes a lock beside the link: a writable file
/// alone does not let it through.
bool foldersTakeARewrite(const QString &path)
{
    const QFileInfo file(path);
    const QString canonical = file.canonicalFilePath();
    for (const QString &written : {path, canonical.isEmpty() ? path : canonical}) {
        if (!QFileInfo(QFileInfo(written).absolutePath()).isWritable())
            return false;
    }
    return true;
}

/// Why what stands at the path is not read as a settings file; empty when it may be, or when nothing stands there.
QString refusalOf(const QString &path)
{
    // Looked at without opening it: opening a pipe waits for a writer.
    const QFileInfo file(path);
    if (!file.exists())
        return {};
    if (!file.isFile())
        return QStringLiteral("it is no regular file");
    if (file.size() > IniWithComments::largestFileBytes)
        return QStringLiteral("it is larger than %1 bytes").arg(IniWithComments::largestFileBytes);
    return {};
}

} // namespace

IniWithComments::IniWithComments(const QString &path)
{
    if (const QString refusal = refusalOf(path); !refusal.isEmpty()) {
        logError("Settings file %s is not read: %s", qUtf8Printable(path), qUtf8Printable(refusal));
        m_path = path;
        return;
    }
    readIniComment(path);
    m_owner = ownerOf(path.toStdString());
    m_settings = std::make_unique<QSettings>(path, format());
}

IniWithComments::~IniWithComments()
{
    if (!m_settings)
        return;
    const QString path = m_settings->fileName();
    if (const QString refusal = refusalOf(path); !refusal.isEmpty()) {
        logError("Settings file %s is left as it is: %s", qUtf8Printable(path), qUtf8Printable(refusal));
        return;
    }
    m_settings->sync();
    const QSettings::Status status = m_settings->status();
    if (status == QSettings::AccessError)
        logError("Settings file %s could not be written: its changes are lost", qUtf8Printable(path));
    else if (m_changed && status == QSettings::FormatError)
        logError("Settings file %s no longer read cleanly: it is left as it is and its changes are lost",
                 qUtf8Printable(path));
    const bool written = m_changed && status == QSettings::NoError;
    m_settings.reset();
    if (!written)
        return;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (m_owner && !canonical.isEmpty())
        giveBack(canonical.toStdString(), *m_owner);
    WriteIniComment(path);
}

QSettings::Format IniWithComments::format()
{
    // Qt keeps only a few custom formats for the whole process.
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("ini"), myReadFunc, myWriteFunc, Qt::CaseSensitive);
    return registered;
}

bool IniWithComments::setValue(const QString &key, const QVariant &value)
{
    if (!m_settings) {
        logError("Settings file %s was not read: %s is not written", qUtf8Printable(m_path), qUtf8Printable(key));
        return false;
    }
    if (m_settings->status() == QSettings::FormatError) {
        logError("Settings file %s did not read cleanly: %s is not written", qUtf8Printable(m_settings->fileName()),
                 qUtf8Printable(key));
        return false;
    }
    // Another writer may have put something else in the file's place since it was read: the write reads it again.
    if (const QString refusal = refusalOf(m_settings->fileName()); !refusal.isEmpty()) {
        logError("Settings file %s is not written: %s", qUtf8Printable(m_settings->fileName()),
                 qUtf8Printable(refusal));
        return false;
    }
    if (!m_settings->isWritable() || !foldersTakeARewrite(m_settings->fileName())) {
        logError("Settings file %s cannot be written: %s is not written", qUtf8Printable(m_settings->fileName()),
                 qUtf8Printable(key));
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
    // The rewrite drops the comments: whenever one may have gone through, they are put back at the end.
    m_changed = true;
    if (m_settings->status() == QSettings::NoError)
        return true;
    logError("Settings file %s could not be written: %s is not written", qUtf8Printable(m_settings->fileName()),
             qUtf8Printable(key));
    // The file is as it was: so is the key.
    before ? m_settings->setValue(key, *before) : m_settings->remove(key);
    return false;
}

QVariant IniWithComments::value(const QString &key, const QVariant &defaultValue) const
{
    return m_settings ? m_settings->value(key, defaultValue) : defaultValue;
}

bool IniWithComments::readIniComment(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logInfo("readIniComment open %s failed!: error %d", qUtf8Printable(path), static_cast<int>(file.error()));
        return false;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    QString line;
    for (int number = 0; stream.readLineInto(&line); ++number) {
        if (isCommentLine(line))
            iniCommentLines[number] = line;
    }
    return true;
}

bool IniWithComments::WriteIniComment(const QString &path) const
{
    if (iniCommentLines.empty())
        return true;
    // The settings object writes through a link to the file that it names, so the comments go there too.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString target = canonical.isEmpty() ? path : canonical;
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly)) {
        logError("WriteIniComment open %s failed!", qUtf8Printable(target));
        return false;
    }
    QTextStream input(&file);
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

    if (const std::error_code error = replaceFile(target.toStdString(), text.toStdString(), FileReaders::AsBefore)) {
        logError("WriteIniComment replace %s failed: %s", qUtf8Printable(target), error.message().c_str());
        return false;
    }
    return true;
}
