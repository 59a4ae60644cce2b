#include "recovery/backup/readers/notes.h"

#include "common/analysis_stop_flag.h"
#include "platform/utf.h"
#include "recovery/backup/readers/note_body.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/readers/table_rows.h"
#include "recovery/backup/stored_file.h"

#include <algorithm>
#include <array>

namespace {

constexpr const char *objectTable = "ZICCLOUDSYNCINGOBJECT";
// The columns of the store's object rows.
constexpr size_t keyColumn = 0;
constexpr size_t titleColumn = 1;
constexpr size_t createdColumn = 2;
constexpr size_t modifiedColumn = 3;
constexpr size_t rowIdColumn = 4;
constexpr size_t laterCreationColumn = 5;
constexpr const char *notesDomain = "AppDomainGroup-group.com.apple.notes";
constexpr const char *attachmentSuffix = ".jpg";
constexpr const char *objectStart = "<object";
constexpr const char *objectEnd = "/object>";
constexpr const char *contentIdStart = "cid:";
constexpr const char *objectMark = "[obj]\n";
// The older store's bodies and its attachments, whose records have one shape.
const TableShape olderBodyShape = {{"Z_PK INTEGER PRIMARY KEY", "Z_ENT INTEGER", "Z_OPT INTEGER", "ZOWNER INTEGER",
                                    "ZCONTENT VARCHAR", "ZEXTERNALCONTENTREF VARCHAR", "ZEXTERNALREPRESENTATION BLOB"}};
// Where each of them keeps the note it belongs to, its text, and the field in which an attachment's MIME type and a
// body's data lie.
constexpr size_t olderOwnerField = 3;
constexpr size_t olderTextField = 4;
constexpr size_t olderNameField = 5;
constexpr size_t olderMimeField = 6;
constexpr std::array lineTags = {std::string_view("<div>"), std::string_view("</div>"), std::string_view("<br>")};

/// The length of the line tag at the position, 0 when none starts there.
size_t lineTagAt(const std::string &html, size_t position)
{
    for (const std::string_view tag : lineTags)
        if (html.compare(position, tag.size(), tag) == 0)
            return tag.size();
    return 0;
}

/// A field of a record read from a page as the readers' cells write it.
std::string cellOf(const SqliteRecovery::RecordValue &value)
{
    switch (value.kind) {
    case SqliteRecovery::Integer: return std::to_string(value.integer);
    case SqliteRecovery::Text: return value.bytes.substr(0, value.bytes.find('\0'));
    case SqliteRecovery::Blob: return value.bytes;
    default: return "-";
    }
}

} // namespace

Notes::Notes(const char *backupFolder)
{
    start(backupFolder);
}

void Notes::load()
{
    m_manifest = openManifest();
    if (m_manifest)
        readNotes();
    // The catalogue and the lists made from it serve the reading alone: a reader lives as long as its view.
    m_manifest.reset();
    m_noteFiles = {};
    m_fileIdsByName = {};
}

void Notes::readNotes()
{
    readStoreNotes();
    // Each note has its text and attachments now: a reader lives as long as its view.
    m_bodies.clear();
    m_attachments.clear();
    if (analysisStop() || status() != StatusOk)
        return;
    close();
    if (m_records.empty())
        readOlderNotes();
    if (!analysisStop() && status() == StatusOk)
        finish();
}

void Notes::readStoreNotes()
{
    if (!openBackupFile(readerFiles::noteStore))
        return;
    const std::vector<TableRow> rows = queryNoteList();
    if (rows.empty() || analysisStop())
        return;
    readBodies();
    m_noteFiles = manifestRows(*m_manifest, [](const CatalogueRow &file) { return file.domain == notesDomain; });
    std::ranges::stable_sort(m_noteFiles, std::ranges::greater(), &ManifestRow::relativePath);
    for (const TableRow &row : rows) {
        if (analysisStop())
            return;
        const std::string &key = row[keyColumn];
        NoteRecord note;
        note.title = row[titleColumn];
        if (const std::string body = queryBody(key); !body.empty())
            note.body = utf8ToWide(body);
        note.creationDate = formatAppleTime(row[createdColumn]);
        note.modificationDate = formatAppleTime(row[modifiedColumn]);
        queryAttachments(note, key);
        m_records.push_back(std::move(note));
    }
}

std::vector<TableRow> Notes::queryNoteList()
{
    // Recent stores leave the first creation column empty and keep the time in another one.
    const bool laterCreation = database().hasColumn(objectTable, "ZCREATIONDATE3");
    // Attachments are objects of the same table that name their note; a store without those columns has none.
    const bool attachments =
        database().hasColumn(objectTable, "ZNOTE") && database().hasColumn(objectTable, "ZIDENTIFIER");
    std::vector<std::string> columns = {"Z_PK", "ZTITLE1", "ZCREATIONDATE1", "ZMODIFICATIONDATE1", "ROWID"};
    if (laterCreation)
        columns.emplace_back("ZCREATIONDATE3");
    if (attachments)
        columns.insert(columns.end(), {"ZNOTE", "ZIDENTIFIER"});
    std::vector<TableRow> rows = storeRows(objectTable, columns);
    // Rows in rowid order, so that each note's attachments come in the order of the table's index of notes.
    orderRows(rows, {{rowIdColumn}});
    const size_t noteColumn = columns.size() - 2;
    std::vector<TableRow> notes;
    for (TableRow &row : rows) {
        if (attachments)
            m_attachments.emplace(row[noteColumn], row[noteColumn + 1]);
        if (isNullCell(row[titleColumn]))
            continue;
        if (laterCreation && isNullCell(row[createdColumn]))
            row[createdColumn] = row[laterCreationColumn];
        notes.push_back(std::move(row));
    }
    // Latest created first; notes of one time in the table's order, as a sort of the file gives them.
    orderRows(notes, {{createdColumn, true}});
    return notes;
}

void Notes::readBodies()
{
    // Each note's text is taken from its data as it is read: the compressed data of every note is never held at once.
    forEachStoreRow("ZICNOTEDATA", {"ZNOTE", "ZDATA"}, [this](std::vector<std::string> &cells) {
        const auto [body, isNew] = m_bodies.try_emplace(cells[0]);
        // A note with two data rows has no text that could be told its own.
        body->second = isNew ? std::optional<std::string>(noteBodyText(cells[1])) : std::nullopt;
    });
}

std::string Notes::queryBody(const std::string &noteKey)
{
    const auto body = m_bodies.find(noteKey);
    return body != m_bodies.end() && body->second ? *body->second : std::string();
}

void Notes::queryAttachments(NoteRecord &note, const std::string &noteKey)
{
    const auto [first, last] = m_attachments.equal_range(noteKey);
    for (auto attachment = first; attachment != last; ++attachment) {
        const std::string &identifier = attachment->second;
        std::string path;
        const std::string wanted = likeFolded(identifier);
        if (!isNullCell(identifier) && !identifier.empty())
            for (const ManifestRow &file : m_noteFiles)
                if (likeFolded(file.relativePath).find(wanted) != std::string::npos) {
                    path = storedFilePath(backupFolder(), file.fileId);
                    break;
                }
        note.attachmentNames.push_back(identifier + attachmentSuffix);
        note.attachmentPaths.push_back(std::move(path));
    }
}

void Notes::readOlderNotes()
{
    if (!openBackupFile(readerFiles::olderNotes))
        return;
    std::map<std::string, TableRow> notes;
    for (TableRow &note : storeRows("ZNOTE", {"Z_PK", "ZTITLE", "ZCREATIONDATE", "ZMODIFICATIONDATE"}))
        notes.try_emplace(note[0], std::move(note));
    auto [bodies, attachments] = olderBodiesAndAttachments();
    // Each body with its note, as the file joins them: bodies in the table's order.
    orderRows(bodies, {{2}});
    std::vector<TableRow> rows;
    for (TableRow &body : bodies)
        if (const auto note = notes.find(body[0]); note != notes.end())
            rows.push_back({note->second[1], note->second[2], note->second[3], std::move(body[1])});
    if (rows.empty() || analysisStop())
        return;
    orderRows(rows, {{1, true}});
    std::multimap<std::string, std::string> fileNames;
    for (TableRow &attachment : attachments)
        fileNames.emplace(std::move(attachment[0]), std::move(attachment[1]));
    m_fileIdsByName = fileIdsByName(manifestRows(*m_manifest, [](const CatalogueRow &) { return true; }));
    for (const TableRow &row : rows) {
        if (analysisStop())
            return;
        NoteRecord note;
        note.title = row[0];
        note.creationDate = formatAppleTime(row[1]);
        note.modificationDate = formatAppleTime(row[2]);
        std::string text = olderNoteText(row[3]);
        replaceObjects(note, text, fileNames);
        note.body = utf8ToWide(text);
        m_records.push_back(std::move(note));
    }
}

std::pair<std::vector<TableRow>, std::vector<TableRow>> Notes::olderBodiesAndAttachments()
{
    const bool bodiesRecorded = database().hasColumn("ZNOTEBODY", "ZCONTENT");
    const bool attachmentsRecorded = database().hasColumn("ZNOTEATTACHMENT", "ZCONTENTID");
    std::vector<TableRow> bodies, attachments;
    if (bodiesRecorded)
        bodies = storeRows("ZNOTEBODY", {"ZOWNER", "ZCONTENT", "ROWID"});
    if (attachmentsRecorded)
        attachments = storeRows("ZNOTEATTACHMENT", {"ZCONTENTID", "ZFILENAME"});
    if (bodiesRecorded && attachmentsRecorded)
        return {std::move(bodies), std::move(attachments)};
    // Where the schema lost a table's record, its leaves are told by their rows: an attachment names its MIME type
    // where a body keeps data that is no text.
    bool found = false;
    for (const std::vector<SqliteRecovery::TableRecord> &leaf : database().leavesOfShape(olderBodyShape)) {
        const auto named = [](const SqliteRecovery::TableRecord &record) {
            return record.values[olderMimeField].kind == SqliteRecovery::Text;
        };
        if (!attachmentsRecorded && std::ranges::all_of(leaf, named))
            for (const SqliteRecovery::TableRecord &record : leaf)
                attachments.push_back({cellOf(record.values[olderTextField]), cellOf(record.values[olderNameField])});
        else if (!bodiesRecorded && std::ranges::none_of(leaf, named))
            for (const SqliteRecovery::TableRecord &record : leaf)
                bodies.push_back({cellOf(record.values[olderOwnerField]), cellOf(record.values[olderTextField]),
                                  std::to_string(record.rowid)});
        else
            continue;
        found = true;
    }
    if (found)
        setReadDamage();
    return {std::move(bodies), std::move(attachments)};
}

void Notes::replaceObjects(NoteRecord &note, std::string &text,
                           const std::multimap<std::string, std::string> &fileNames)
{
    for (size_t start = text.find(objectStart); start != std::string::npos; start = text.find(objectStart, start)) {
        const size_t end = text.find(objectEnd, start);
        if (end == std::string::npos)
            return;
        const size_t objectLength = end + std::string_view(objectEnd).size() - start;
        const std::string object = text.substr(start, objectLength);
        std::string name;
        if (const size_t cid = object.find(contentIdStart); cid != std::string::npos) {
            const size_t idStart = cid + std::string_view(contentIdStart).size();
            const size_t quote = object.find('"', idStart);
            if (quote != std::string::npos)
                if (const std::string contentId = object.substr(idStart, quote - idStart);
                    fileNames.count(contentId) == 1)
                    name = fileNames.find(contentId)->second;
        }
        const std::string fileId = uniqueFileId(m_fileIdsByName, name);
        note.attachmentNames.push_back(name);
        note.attachmentPaths.push_back(fileId.empty() ? std::string() : storedFilePath(backupFolder(), fileId));
        text.replace(start, objectLength, objectMark);
        start += std::string_view(objectMark).size();
    }
}

std::string Notes::olderNoteText(const std::string &html)
{
    std::string text;
    bool lineBreakPending = false;
    for (size_t position = 0; position < html.size();) {
        if (const size_t tag = lineTagAt(html, position)) {
            lineBreakPending = !text.empty();
            position += tag;
            continue;
        }
        if (lineBreakPending)
            text += '\n';
        lineBreakPending = false;
        text += html[position++];
    }
    return text;
}
