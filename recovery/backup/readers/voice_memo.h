#pragma once

// The voice memos of a backup.

#include "recovery/backup/sqlite3_reader.h"

#include <string>
#include <vector>

/// One recording as the voice-memo view shows it.
struct VoiceMemoRecord : RecordHead {
    std::string label;
    std::string date;
    /// "hh:mm:ss", a started second counted whole.
    std::string duration;
    /// The stored audio file; empty when the backup lacks it.
    std::string path;
    /// As "1.50MB"; empty when there is no file.
    std::string size;
};

/// Reads the Voice Memos app's recordings, newest first, with their stored audio files. No recording is reported as
/// deleted.
class VoiceMemo final : public Sqlite3Reader<VoiceMemoRecord>
{
public:
    explicit VoiceMemo(const char *backupFolder);

    /// A length stored with one decimal, "12.3", as "00:00:13".
    [[nodiscard]] static std::string formatDuration(const std::string &seconds);

    /// A file's size as "2.00KB"; empty when it cannot be read.
    [[nodiscard]] static std::string fileSizeText(const std::string &path);

private:
    void load() override;
    [[nodiscard]] std::vector<std::string> findRecordingFile(const std::vector<std::string> &paths);
};
