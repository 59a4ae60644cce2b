#pragma once

// The rules for the names and dates of exported files.

#include <QString>

class QFileDevice;

/// Replaces by "_" the characters that could leave the folder or that some file systems refuse.
[[nodiscard]] QString sanitizeFileName(QString name);

/// The path with "(number)" before the extension of its file name.
[[nodiscard]] QString numberedFilePath(const QString &path, int number);

/// The path itself if nothing exists there, else the first free one of "name(0).ext", "name(1).ext" and so on.
/// Within an `ExportNameCounts` scope the search resumes at the number the path got last.
[[nodiscard]] QString uniqueFilePath(const QString &path);

/// Dates a file with a local time in the form "yyyy-MM-dd hh:mm:ss". Does nothing for any other text or a missing file.
void setFileTimes(const QString &timeText, const QString &path);
/// The same for a file that is open; a file open for writing must get no more writes after it.
void setFileTimes(const QString &timeText, QFileDevice &file);
