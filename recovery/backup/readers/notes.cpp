#include "recovery/backup/readers/notes.h"

#include "common/analysis_stop_flag.h"
#include "platform/utf.h"
#include "recovery/backup/readers/note_body.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/stored_file.h"

#include <algorithm>
#include <array>

namespace {

constexpr size_t storeColumns = 4;
constexpr size_t olderColumns = 4;
constexpr const char *notesDomain = "AppDomainGroup-group.com.apple.notes";
constexpr const char *attachmentSuffix = ".jpg";
constexpr const char *objectStart = "<object";
constexpr const char *objectEnd = "/object>";
constexpr const char *contentIdStart = "cid:";
constexpr const char *objectMark = "[obj]\n";
constexpr std::array lineTags = {std::string_view("<div>"), std::string_view("</div>"), std::string_view("<br>")};

/// The length of the line tag at the position, 0 when none starts there.
size_t lineTagAt(const std::string &html, size_t position)
{
    for (const std::string_view tag : lineTags)
        if (html.compare(position, tag.size(), tag) == 0)
            return tag.size();
    return 0;
}

} // namespace

Notes::Notes(const char *backupFolder)
{
    start(backupFolder);
}

void Notes::load()
{
    m_manifest = openManifest();
    if (!m_manifest)
        return;
    readStoreNotes();
    if (analysisStopFlag || status() != StatusOk)
        return;
    close();
    if (m_records.empty())
        readOlderNotes();
    if (!analysisStopFlag && status() == StatusOk)
        finish();
}

void Notes::readStoreNotes()
{
    if (!openBackupFile(readerFiles::noteStore))
        return;
    const std::vector<std::string> cells = queryNoteList();
    if (cells.empty() || analysisStopFlag || !checkShape(cells, storeColumns))
        return;
    m_noteFiles = manifestRows(*m_manifest, [](const CatalogueRow &file) { return file.domain == notesDomain; });
    std::ranges::stable_sort(m_noteFiles, std::ranges::greater(), &ManifestRow::relativePath);
    for (size_t row = 0; row < cells.size(); row += storeColumns) {
        if (analysisStopFlag)
            return;
        const std::string &key = cells[row];
        NoteRecord note;
        note.title = cells[row + 1];
        if (const std::string body = queryBody(key); !body.empty())
            note.body = utf8ToWide(body);
        note.creationDate = formatAppleTime(cells[row + 2]);
        note.modificationDate = formatAppleTime(cells[row + 3]);
        queryAttachments(note, key);
        m_records.push_back(std::move(note));
    }
}

std::vector<std::string> Notes::queryNoteList()
{
    // Recent stores leave the first creation column empty and keep the time in another one.
    const std::string created = database().hasColumn("ZICCLOUDSYNCINGOBJECT", "ZCREATIONDATE3")
                                    ? "coalesce(ZCREATIONDATE1, ZCREATIONDATE3)"
                                    : "ZCREATIONDATE1";
    return query("SELECT Z_PK, ZTITLE1, " + created +
                 ", ZMODIFICATIONDATE1 FROM ZICCLOUDSYNCINGOBJECT WHERE ZTITLE1 IS NOT NULL ORDER BY " + created +
                 " DESC");
}

std::string Notes::queryBody(const std::string &noteKey)
{
    const std::vector<std::string> data = query("SELECT ZDATA FROM ZICNOTEDATA WHERE ZNOTE = ?", {keyValue(noteKey)});
    return data.size() == 1 ? noteBodyText(data.front()) : std::string();
}

void Notes::queryAttachments(NoteRecord &note, const std::string &noteKey)
{
    for (const std::string &identifier :
         query("SELECT ZIDENTIFIER FROM ZICCLOUDSYNCINGOBJECT WHERE ZNOTE = ?", {keyValue(noteKey)})) {
        std::string path;
        const std::string wanted = likeFolded(identifier);
        if (identifier != "-" && !identifier.empty())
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
    const std::vector<std::string> cells =
        query("SELECT ZTITLE, ZCREATIONDATE, ZMODIFICATIONDATE, ZCONTENT FROM ZNOTE, ZNOTEBODY WHERE ZNOTE.Z_PK = "
              "ZNOTEBODY.ZOWNER ORDER BY ZCREATIONDATE DESC");
    if (cells.empty() || analysisStopFlag || !checkShape(cells, olderColumns))
        return;
    m_fileIdsByName = fileIdsByName(manifestRows(*m_manifest, [](const CatalogueRow &) { return true; }));
    for (size_t row = 0; row < cells.size(); row += olderColumns) {
        if (analysisStopFlag)
            return;
        NoteRecord note;
        note.title = cells[row];
        note.creationDate = formatAppleTime(cells[row + 1]);
        note.modificationDate = formatAppleTime(cells[row + 2]);
        std::string text = olderNoteText(cells[row + 3]);
        replaceObjects(note, text);
        note.body = utf8ToWide(text);
        m_records.push_back(std::move(note));
    }
}

void Notes::replaceObjects(NoteRecord &note, std::string &text)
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
            if (quote != std::string::npos) {
                const std::vector<std::string> names =
                    query("SELECT ZFILENAME FROM ZNOTEATTACHMENT WHERE ZCONTENTID = ?",
                          {object.substr(idStart, quote - idStart)});
                if (names.size() == 1)
                    name = names.front();
            }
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
