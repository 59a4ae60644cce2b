#include "recovery/ui/views/export/export_file.h"

#include "common/export_names.h"
#include "common/translate.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

namespace {

/// The longest file name that Linux file systems take, in bytes.
constexpr int fileNameBytes = 255;
/// Room kept for the "(n)" that makes a name unique.
constexpr int numberBytes = 12;
constexpr qint64 copyChunk = 1 << 20;

/// The stem cut at a character boundary so that it takes at most that many UTF-8 bytes.
QString cutToBytes(const QString &stem, int bytes)
{
    int used = 0;
    int end = 0;
    while (end < stem.size()) {
        const int length = stem.at(end).isHighSurrogate() && end + 1 < stem.size() ? 2 : 1;
        const int size = stem.mid(end, length).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        end += length;
    }
    return stem.left(end);
}

QString newPath(const QString &folder, const QString &stem, const QString &extension)
{
    return uniqueFilePath(folder + '/' + exportFileName(stem, extension));
}

/// Closes and removes a file that failed. `QFile::remove` on the open file would flush the unwritten rest once more,
/// fail again and keep the file.
void discard(QFile &file)
{
    file.close();
    QFile::remove(file.fileName());
}

ExportedFile failure(QFile &file, const QString &error)
{
    discard(file);
    return {false, file.fileName(), error};
}

/// Copies in chunks so that a file of any size goes through; the target must not exist yet.
QString copyContent(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return out.errorString();
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(copyChunk);
        if (in.error() != QFileDevice::NoError) {
            discard(out);
            return in.errorString();
        }
        if (out.write(chunk) != chunk.size()) {
            const QString error = out.errorString();
            discard(out);
            return error;
        }
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        const QString error = out.errorString();
        QFile::remove(target);
        return error;
    }
    return {};
}

/// Runs the copy on a pooled thread while the event loop keeps the window painted.
QString copyWaiting(const QString &source, const QString &target)
{
    QFutureWatcher<QString> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(copyContent, source, target));
    if (!watcher.isFinished())
        loop.exec();
    return watcher.result();
}

} // namespace

QString exportFileName(const QString &stem, const QString &extension)
{
    const QString cleanExtension = sanitizeFileName(extension);
    const int room = fileNameBytes - numberBytes - cleanExtension.toUtf8().size();
    return cutToBytes(sanitizeFileName(stem), room) + cleanExtension;
}

ExportedFile writeExportText(const QString &folder, const QString &stem, const QString &extension,
                             const QByteArray &content)
{
    QFile file(newPath(folder, stem, extension));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return {false, file.fileName(), file.errorString()};
    if (file.write(content) != content.size() || !file.flush())
        return failure(file, file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        return failure(file, file.errorString());
    return {true, file.fileName(), {}};
}

ExportedFile copyExportFile(const QString &source, const QString &folder, const QString &name, const QString &timeText)
{
    // The extension is what follows the last dot, unless the name starts with it.
    const int dot = name.lastIndexOf('.');
    const QString target = dot > 0 ? newPath(folder, name.left(dot), name.mid(dot)) : newPath(folder, name, {});
    if (!QFileInfo(source).isFile())
        return {false, target, T("文件不存在")};
    if (const QString error = copyWaiting(source, target); !error.isEmpty())
        return {false, target, error};
    if (!timeText.isEmpty())
        setFileTimes(timeText, target);
    return {true, target, {}};
}
