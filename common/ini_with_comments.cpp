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

} // namespace

IniWithComments::IniWithComments(const QString &path)
{
    readIniComment(path);
    m_owner = ownerOf(path.toStdString());
    m_settings = std::make_unique<QSettings>(path, format());
}

IniWithComments::~IniWithComments()
{
    const QString path = m_settings->fileName();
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
    if (m_settings->status() == QSettings::FormatError) {
        logError("Settings file %s did not read cleanly: %s is not written", qUtf8Printable(m_settings->fileName()),
                 qUtf8Printable(key));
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
    m_settings->setValue(key, value);
    m_changed = true;
    return true;
}

QVariant IniWithComments::value(const QString &key, const QVariant &defaultValue) const
{
    return m_settings->value(key, defaultValue);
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
