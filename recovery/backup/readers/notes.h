#pragma once

// The notes of a backup.

#include "recovery/backup/readers/manifest_rows.h"
#include "recovery/backup/readers/table_rows.h"
#include "recovery/backup/sqlite3_reader.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
    /// The notes of the store, else the older ones, with the catalogue open.
    void readNotes();
    void readStoreNotes();
    void readOlderNotes();
    /// The older store's bodies (owner, text, rowid) and attachments (content ID, file name), in no promised order.
    [[nodiscard]] std::pair<std::vector<TableRow>, std::vector<TableRow>> olderBodiesAndAttachments();
    /// The store's notes: key, title, creation and change time first, latest created first. Keeps each note's
    /// attachments on the way.
    [[nodiscard]] std::vector<TableRow> queryNoteList();
    /// Reads the text of every note of the store.
    void readBodies();
    /// A store note's text in UTF-8; empty when it has none.
    [[nodiscard]] std::string queryBody(const std::string &noteKey);
    /// Appends the note's attachments.
    void queryAttachments(NoteRecord &note, const std::string &noteKey);
    /// Replaces each attachment object of an older note's text by a mark, and appends the attachment's name, found
    /// by its content ID in `fileNames`, and its stored file.
    void replaceObjects(NoteRecord &note, std::string &text, const std::multimap<std::string, std::string> &fileNames);

    std::shared_ptr<const BackupCatalogue> m_manifest;
    std::vector<ManifestRow> m_noteFiles;
    std::multimap<std::string, std::string> m_fileIdsByName;
    /// The identifiers of each store note's attachments, by the note's key.
    std::multimap<std::string, std::string> m_attachments;
    /// Each store note's text by its key; none for a note whose data is not one row.
    std::map<std::string, std::optional<std::string>> m_bodies;
};
