#include "tools/sample_backup/older_notes_writer.h"

#include "tools/sample_backup/backup_writer.h"
#include "tools/sample_backup/media_files.h"
#include "tools/sample_backup/sample_database.h"

#include <array>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view domain = "HomeDomain";

constexpr const char *schema = R"sql(
CREATE TABLE ZNOTE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCONTAINER INTEGER, ZBODY INTEGER, ZCREATIONDATE TIMESTAMP, ZMODIFICATIONDATE TIMESTAMP, ZAUTHOR VARCHAR, ZTITLE VARCHAR, ZSUMMARY VARCHAR, ZGUID VARCHAR, ZSERVERID VARCHAR, ZCONTENTTYPE INTEGER, ZDELETEDFLAG INTEGER );
CREATE TABLE ZNOTEBODY ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZOWNER INTEGER, ZCONTENT VARCHAR, ZEXTERNALCONTENTREF VARCHAR, ZEXTERNALREPRESENTATION BLOB );
CREATE TABLE ZNOTEATTACHMENT ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNOTE INTEGER, ZCONTENTID VARCHAR, ZFILENAME VARCHAR, ZMIMETYPE VARCHAR );
CREATE TABLE ZSTORE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNAME VARCHAR, ZEXTERNALIDENTIFIER VARCHAR );
CREATE INDEX ZNOTEBODY_ZOWNER_INDEX ON ZNOTEBODY (ZOWNER);
CREATE INDEX ZNOTEATTACHMENT_ZNOTE_INDEX ON ZNOTEATTACHMENT (ZNOTE);
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
)sql";

enum Entity { noteEntity = 1, bodyEntity = 2, attachmentEntity = 3, storeEntity = 4 };

struct Attachment {
    std::string_view contentId;
    std::string_view fileName;
};

struct OlderNote {
    std::string_view title;
    std::string_view html;
    std::string_view text;
    std::int64_t created;
    std::optional<Attachment> attachment;
};

constexpr std::array<OlderNote, 3> notes = {{
    {"Line one", "Line one<br>Line two<br><br>第三行 😀", "Line one\nLine two\n第三行 😀", 400000000, std::nullopt},
    {"收据",
     "<div>收据</div><div><object type=\"image/jpeg\" data=\"cid:8F3A2C1B-77D4-4E0A-9B61-2D5C3E4F5A6B@home\">"
     "</object><br></div><div>Paid in full ✅</div>",
     "收据\n[obj]\n\nPaid in full ✅", 390000000,
     Attachment{"8F3A2C1B-77D4-4E0A-9B61-2D5C3E4F5A6B@home", "收据 2013-05-12.jpeg"}},
    {"周末去爬山 ⛰️",
     "<div>周末去爬山 ⛰️</div><div>带上水和面包 🥖</div><div><br></div><div>Meet at 7:30</div>",
     "周末去爬山 ⛰️\n带上水和面包 🥖\nMeet at 7:30", 380000000, std::nullopt},
}};

constexpr std::int64_t editedAfter = 3600;

} // namespace

std::vector<SampleNote> writeOlderNotes(BackupWriter &backup)
{
    backup.addDirectory(domain, "Library/Notes");
    SampleDatabase db(backup.addFileToWrite(domain, "Library/Notes/notes.sqlite"));
    db.execute(schema);
    SampleStatement note(db, "INSERT INTO ZNOTE (Z_PK, Z_ENT, Z_OPT, ZCONTAINER, ZBODY, ZCREATIONDATE, "
                             "ZMODIFICATIONDATE, ZTITLE, ZSUMMARY, ZGUID, ZCONTENTTYPE, ZDELETEDFLAG) "
                             "VALUES (?, ?, 1, 1, ?, ?, ?, ?, ?, ?, 0, 0)");
    SampleStatement body(db, "INSERT INTO ZNOTEBODY (Z_PK, Z_ENT, Z_OPT, ZOWNER, ZCONTENT) VALUES (?, ?, 1, ?, ?)");
    SampleStatement attachment(db,
                               "INSERT INTO ZNOTEATTACHMENT (Z_ENT, Z_OPT, ZNOTE, ZCONTENTID, ZFILENAME, ZMIMETYPE) "
                               "VALUES (?, 1, ?, ?, ?, 'image/jpeg')");
    std::vector<SampleNote> written;
    db.inTransaction([&] {
        db.execute("INSERT INTO ZSTORE VALUES (1, 4, 1, 'Local', 'LocalAccount')");
        int key = 1;
        for (const OlderNote &source : notes) {
            const double created = static_cast<double>(source.created);
            note.run({key, noteEntity, key, created, created + editedAfter, source.title, source.title,
                      BackupWriter::uuidFor(source.title)});
            body.run({key, bodyEntity, key, source.html});
            SampleNote record{std::string(source.title),
                              std::string(source.text),
                              source.created,
                              source.created + editedAfter,
                              {},
                              false,
                              false};
            if (source.attachment) {
                attachment.run({attachmentEntity, key, source.attachment->contentId, source.attachment->fileName});
                const std::string fileId = backup.addFile(domain,
                                                          "Library/Notes/Attachments/" + std::to_string(key) + "/" +
                                                              std::string(source.attachment->fileName),
                                                          samplePicture(static_cast<std::uint32_t>(key), 48, 64));
                record.attachments.push_back({std::string(source.attachment->fileName), fileId});
            }
            written.push_back(std::move(record));
            ++key;
        }
    });
    return written;
}
