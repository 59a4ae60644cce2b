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
    const QDateTime time = QDateTime::fromString(timeText, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QFile file(path);
    if (!time.isValid() || !file.open(QIODevice::ReadOnly))
        return;
    file.setFileTime(time, QFileDevice::FileAccessTime);
    file.setFileTime(time, QFileDevice::FileModificationTime);
}
