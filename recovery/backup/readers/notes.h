#pragma once

// The notes of a backup.

#include "recovery/backup/readers/manifest_rows.h"
#include "recovery/backup/sqlite3_reader.h"

#include <memory>
#include <string>
#include <vector>

/// One note as the notes view shows it, with its attachments' names and stored files.
struct NoteRecord : RecordHead {
    std::string title;
    std::wstring body;
    std::string creationDate;
    std::string modificationDate;
    /// The stored file of each attachment, empty where the backup lacks it.
    std::vector<std::string> attachmentPaths;
    /// The name of each attachment, index for index with `attachmentPaths`.
    std::vector<std::string> attachmentNames;
};

/// Reads the notes of the Notes app's store, newest first; when it holds none, those of the older notes database.
/// Locked notes are listed without their text. No note is reported as deleted.
class Notes final : public Sqlite3Reader<NoteRecord>
{
public:
    explicit Notes(const char *backupFolder);

    /// The text of an older note's HTML: each run of "<div>", "</div>" and "<br>" is one line break, none at either
    /// end.
    [[nodiscard]] static std::string olderNoteText(const std::string &html);

private:
    void load() override;
    void readStoreNotes();
    void readOlderNotes();
    /// The store's notes: key, title, creation and change time, latest created first.
    [[nodiscard]] std::vector<std::string> queryNoteList();
    /// A store note's text in UTF-8; empty when it has none.
    [[nodiscard]] std::string queryBody(const std::string &noteKey);
    /// Appends the note's attachments.
    void queryAttachments(NoteRecord &note, const std::string &noteKey);
    void replaceObjects(NoteRecord &note, std::string &text);

    std::shared_ptr<const BackupCatalogue> m_manifest;
    std::vector<ManifestRow> m_noteFiles;
    std::multimap<std::string, std::string> m_fileIdsByName;
};
