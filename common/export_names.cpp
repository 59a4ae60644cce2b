#include "common/export_names.h"

#include "common/export_name_counts.h"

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
    if (!isTaken(path))
        return path;
    ExportNameCounts *counts = ExportNameCounts::current();
    int number = counts ? counts->firstNumber(path) : 0;
    while (isTaken(numberedFilePath(path, number)))
        ++number;
    if (counts)
        counts->setLastNumber(path, number);
    return numberedFilePath(path, number);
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
