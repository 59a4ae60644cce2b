#include "recovery/ui/views/export/export_file.h"

#include "common/export_names.h"
#include "common/translate.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <algorithm>

bool writeWhole(QFile &file, const char *data, qint64 size)
{
    for (qint64 written = 0; written < size;) {
        const qint64 taken = file.write(data + written, size - written);
        if (taken <= 0)
            return false;
        written += taken;
    }
    return true;
}

namespace {

/// The longest file name that Linux file systems take, in bytes.
constexpr int fileNameBytes = 255;
/// Room kept for the "(n)" that makes a name unique.
constexpr int numberBytes = 12;
constexpr qint64 copyChunk = 1 << 20;
/// Files up to this size are copied at once on the calling thread: handing them to a worker costs more than the copy,
/// and the window misses no repaint meanwhile.
constexpr qint64 inPlaceCopyBytes = 1 << 20;

/// The stem cut at a character boundary so that it takes at most that many UTF-8 bytes.
QString cutToBytes(const QString &stem, int bytes)
{
    // No UTF-16 unit takes more than three bytes: most names need no counting.
    if (stem.size() * 3 <= bytes)
        return stem;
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

/// Copies in chunks of at most the source's `size`, so that a file of any size goes through, and dates the copy with
/// `timeText` unless it is empty. The target must not exist yet.
QString copyContent(const QString &source, qint64 size, const QString &target, const QString &timeText)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return in.errorString();
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return out.errorString();
    QByteArray buffer(static_cast<int>(std::clamp<qint64>(size, 1, copyChunk)), Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(buffer.data(), buffer.size());
        if (read < 0) {
            discard(out);
            return in.errorString();
        }
        if (read == 0)
            break;
        if (!writeWhole(out, buffer.constData(), read)) {
            const QString error = out.errorString();
            discard(out);
            return error;
        }
    }
    if (!timeText.isEmpty())
        setFileTimes(timeText, out);
    out.close();
    if (out.error() != QFileDevice::NoError) {
        const QString error = out.errorString();
        QFile::remove(target);
        return error;
    }
    return {};
}

/// Runs the copy of a large file on a pooled thread while the event loop keeps the window painted.
QString copyWaiting(const QString &source, qint64 size, const QString &target, const QString &timeText)
{
    if (size <= inPlaceCopyBytes)
        return copyContent(source, size, target, timeText);
    QFutureWatcher<QString> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(copyContent, source, size, target, timeText));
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
    // Unbuffered: each write reaches the system at once, so a failure shows in the write itself.
    if (!writeWhole(file, content.constData(), content.size()))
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
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile())
        return {false, target, T("文件不存在")};
    if (const QString error = copyWaiting(source, sourceInfo.size(), target, timeText); !error.isEmpty())
        return {false, target, error};
    return {true, target, {}};
}
