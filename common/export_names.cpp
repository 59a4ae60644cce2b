#include "common/export_names.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

bool isTaken(const QString &path)
{
    const QFileInfo entry(path);
    return entry.exists() || entry.isSymLink();
}

} // namespace

QString sanitizeFileName(QString name)
{
    // A NUL would end the name early and take the extension with it.
    const QLatin1String refused("*:\"\\/?<>|\n\r\t");
    for (QChar &character : name) {
        if (character.isNull() || refused.contains(character))
            character = '_';
    }
    return name;
}

QString numberedFilePath(const QString &path, int number)
{
    const int dot = path.lastIndexOf('.');
    const int position = dot > path.lastIndexOf('/') ? dot : path.size();
    return QString(path).insert(position, QStringLiteral("(%1)").arg(number));
}

QString uniqueFilePath(const QString &path)
{
    QString candidate = path;
    for (int number = 0; isTaken(candidate); ++number)
        candidate = numberedFilePath(path, number);
    return candidate;
}

void setFileTimes(const QString &timeText, const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        setFileTimes(timeText, file);
}

void setFileTimes(const QString &timeText, QFileDevice &file)
{
    const QDateTime time = QDateTime::fromString(timeText, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!time.isValid())
        return;
    // Converted once: each conversion of a local time consults the time zone files again.
    const QDateTime universal = time.toUTC();
    file.setFileTime(universal, QFileDevice::FileAccessTime);
    file.setFileTime(universal, QFileDevice::FileModificationTime);
}
