#pragma once

// The two ways an export puts a file into its folder: writing a text and copying a file from the backup.

#include <QByteArray>
#include <QFile>
#include <QString>

/// What became of one exported file. A failed one leaves nothing behind.
struct ExportedFile {
    bool ok = false;
    /// The file written, or the one that was meant when it failed.
    QString path;
    /// Why it failed, in the current language; empty on success.
    QString error;
};

/// A file name made of a stem and an extension (with its dot) that any folder takes: the characters that could leave
/// the folder become "_", and the stem is cut at a character so that the name, a "(n)" and the extension fit the
/// 255 bytes of a file name.
[[nodiscard]] QString exportFileName(const QString &stem, const QString &extension);

/// Writes all the bytes to a file opened unbuffered: a write may take fewer than it was given without failing, and
/// only the next one then says why it could not take the rest, in the file's error string.
[[nodiscard]] bool writeWhole(QFile &file, const char *data, qint64 size);

/// Writes the content into a new file of the folder, named by `exportFileName` and made unique. An existing file is
/// never replaced. The write, flush and close are all checked; a file that failed is removed.
[[nodiscard]] ExportedFile writeExportText(const QString &folder, const QString &stem, const QString &extension,
                                           const QByteArray &content);

/// Copies a regular file into a new file of the folder under the cleaned, unique name, and dates the copy with
/// `timeText` ("yyyy-MM-dd hh:mm:ss") unless it is empty. A missing source fails with "文件不存在".
[[nodiscard]] ExportedFile copyExportFile(const QString &source, const QString &folder, const QString &name,
                                          const QString &timeText);
