#include "tools/sample_backup/notes_writer.h"

#include "tools/sample_backup/backup_writer.h"
#include "tools/sample_backup/media_files.h"
#include "tools/sample_backup/note_body.h"
#include "tools/sample_backup/note_store_schema.h"
#include "tools/sample_backup/property_lists.h"
#include "tools/sample_backup/sample_database.h"
#include "tools/sample_backup/sample_random.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::string_view domain = "AppDomainGroup-group.com.apple.notes";

enum Entity { attachmentEntity = 5, noteEntity = 11, accountEntity = 13, folderEntity = 14, noteDataEntity = 17 };
enum ObjectKey { accountKey = 1, notesFolderKey, trashFolderKey, firstNoteKey };

constexpr std::array<std::string_view, 12> sentences = {
    "今天天气很好，我们去公园散步了。",
    "Remember to bring the charger and the passport.",
    "周末计划：看书、跑步、做饭 🍜",
    "Meeting notes: ship the beta on Friday, fix the login bug first.",
    "妈妈说下周回老家过年，要提前买好火车票。",
    "Grocery list: eggs, milk, tofu, spring onions 🥚🥛",
    "读书笔记：《活着》让我重新思考了生活的意义。",
    "Wi-Fi password at the cabin is on the fridge.",
    "想去的地方：云南、西藏、冰岛 🏔️",
    "Call the bank about the card ending 4021.",
    "孩子的疫苗接种时间是三月十五号上午九点。",
    "Ideas for the talk: start with a story, end with a question.",
};

// A text of exactly `bytes` bytes: whole sentences, then ASCII to fill, never cutting a character.
std::string textOfSize(std::string_view title, std::size_t bytes, std::size_t firstSentence)
{
    std::string text = std::string(title) + "\n";
    for (std::size_t i = firstSentence;; ++i) {
        const std::string_view sentence = sentences[i % sentences.size()];
        if (text.size() + sentence.size() + 1 > bytes)
            break;
        text += sentence;
        text += i % 3 == 2 ? "\n" : " ";
    }
    text.resize(std::max(text.size(), bytes), '.');
    return text.substr(0, std::max(bytes, title.size() + 1));
}

struct NoteText {
    std::string text;
    bool locked = false;
    bool recentlyDeleted = false;
    int attachments = 0;
};

// The hand-made notes: the sizes at which a reader that guesses at the document's layout goes wrong, one that
// compresses a hundredfold, a locked one and one in Recently Deleted.
std::vector<NoteText> handMadeNotes()
{
    std::vector<NoteText> notes;
    notes.push_back({"Hi 你好 🌍\nSee you :)!", false, false, 0}); // 26 bytes
    notes.push_back({textOfSize("旅行计划 ✈️", 3400, 0), false, false, 1});
    notes.push_back({textOfSize("Reading list", 20000, 3), false, false, 0});
    std::string laughter = "哈哈哈\n";
    for (int i = 0; i < 20000; ++i)
        laughter += "哈";
    notes.push_back({laughter, false, false, 0});
    notes.push_back({"银行卡密码提示\n不要告诉任何人", true, false, 0});
    notes.push_back({"Old shopping list\nbread, butter, jam", false, true, 0});
    notes.push_back({textOfSize("会议记录", 127, 1), false, false, 2});
    notes.push_back({textOfSize("Packing", 140, 2), false, false, 0});
    return notes;
}

NoteText generatedNote(int index, SampleRandom &random)
{
    const std::size_t size = 20 + random.below(index % 10 == 0 ? 6000 : 400);
    const std::string title = std::string(sentences[static_cast<std::size_t>(index) % sentences.size()].substr(0, 12));
    NoteText note{textOfSize(title, size, random.below(sentences.size())), false, false, 0};
    note.attachments = index % 25 == 7 ? 1 : 0;
    return note;
}

std::string titleOf(const std::string &text)
{
    return text.substr(0, text.find('\n'));
}

class NoteStoreFill
{
public:
    NoteStoreFill(BackupWriter &backup, SampleDatabase &db)
        : m_backup(backup),
          m_object(db,
                   "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, Z_OPT, ZIDENTIFIER, ZNAME, ZTITLE2, ZACCOUNT4, "
                   "ZTITLE1, ZSNIPPET, ZCREATIONDATE3, ZMODIFICATIONDATE1, ZFOLDER, ZNOTEDATA, "
                   "ZISPASSWORDPROTECTED, ZNOTE, ZTYPEUTI) VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          m_data(db, "INSERT INTO ZICNOTEDATA (Z_PK, Z_ENT, Z_OPT, ZNOTE, ZCRYPTOINITIALIZATIONVECTOR, ZCRYPTOTAG, "
                     "ZDATA) VALUES (?, ?, 1, ?, ?, ?, ?)"),
          m_accountId(BackupWriter::uuidFor("notes account"))
    {
        m_object.run({accountKey, accountEntity, m_accountId, "iCloud", nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, 0, nullptr, nullptr});
        m_object.run({notesFolderKey, folderEntity, "DefaultFolder-CloudKit", nullptr, "Notes", accountKey, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
        m_object.run({trashFolderKey, folderEntity, "TrashFolder-CloudKit", nullptr, "Recently Deleted", accountKey,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
    }

    SampleNote add(const NoteText &source, std::int64_t created, std::int64_t modified)
    {
        const std::int64_t key = m_nextKey++;
        const std::int64_t dataKey = ++m_dataKeys;
        SampleNote note{titleOf(source.text),  source.locked ? "" : source.text, created, modified, {}, source.locked,
                        source.recentlyDeleted};
        const std::string snippet = source.text.substr(note.title.size() + 1, 60);
        // The phone leaves the first creation date empty and keeps the time in a later column.
        m_object.run({key, noteEntity, BackupWriter::uuidFor("note " + std::to_string(key)), nullptr, nullptr,
                      accountKey, note.title, source.locked ? SqlValue(nullptr) : SqlValue(snippet),
                      static_cast<double>(created) + 0.5, static_cast<double>(modified) + 0.5,
                      source.recentlyDeleted ? trashFolderKey : notesFolderKey, dataKey, source.locked ? 1 : 0, nullptr,
                      nullptr});
        if (source.locked) {
            const std::string sealed = samplePicture(static_cast<std::uint32_t>(key), 4, 4);
            m_data.run({dataKey, noteDataEntity, key, SqlBlob{std::string_view(sealed).substr(0, 16)},
                        SqlBlob{std::string_view(sealed).substr(16, 16)}, SqlBlob{sealed}});
        } else {
            m_data.run({dataKey, noteDataEntity, key, nullptr, nullptr, SqlBlob{gzipped(noteDocument(source.text))}});
        }
        for (int i = 0; i < source.attachments; ++i)
            // Of a note with several attachments, the first one was never downloaded.
            note.attachments.push_back(addAttachment(key, i, i > 0 || source.attachments == 1));
        return note;
    }

private:
    // An attachment that the phone had not downloaded has no stored file.
    SampleNoteAttachment addAttachment(std::int64_t noteKey, int index, bool downloaded)
    {
        const std::string identifier =
            BackupWriter::uuidFor("attachment " + std::to_string(noteKey) + " " + std::to_string(index));
        m_object.run({m_nextKey++, attachmentEntity, identifier, nullptr, nullptr, accountKey, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, 0, noteKey, "public.jpeg"});
        SampleNoteAttachment attachment{identifier + ".jpg", {}};
        if (!downloaded)
            return attachment;
        const std::string account = "Accounts/" + m_accountId + "/";
        const std::string picture = samplePicture(static_cast<std::uint32_t>(noteKey * 7 + index), 64, 48);
        // A picture saved from a chat keeps its Chinese name.
        const std::string fileName = (index == 0 ? "IMG_" : "截图 ") + std::to_string(2040 + noteKey) + ".jpeg";
        m_backup.addFile(domain,
                         account + "Media/" + identifier + "/1_" + BackupWriter::uuidFor(identifier) + "/" + fileName,
                         picture);
        // The preview sorts after the full picture, so a reader that takes the last path finds the preview.
        attachment.fileId = m_backup.addFile(domain, account + "Previews/" + identifier + "-1-768x576-0.jpeg",
                                             samplePicture(3, 24, 18));
        return attachment;
    }

    BackupWriter &m_backup;
    SampleStatement m_object, m_data;
    std::string m_accountId;
    std::int64_t m_nextKey = firstNoteKey;
    std::int64_t m_dataKeys = 0;
};

} // namespace

std::vector<SampleNote> writeNotes(BackupWriter &backup, int count)
{
    backup.addDirectory(domain, "");
    SampleDatabase db(backup.addFileToWrite(domain, "NoteStore.sqlite"));
    db.execute(noteStoreSchema);
    SampleRandom random(1505);
    std::vector<NoteText> texts = count > 0 ? handMadeNotes() : std::vector<NoteText>{};
    for (int i = 0; static_cast<int>(texts.size()) < count; ++i)
        texts.push_back(generatedNote(i, random));

    std::vector<SampleNote> notes;
    db.inTransaction([&] {
        NoteStoreFill fill(backup, db);
        std::int64_t created = sampleBackupTime - 3600;
        for (const NoteText &text : texts) {
            created -= 1800 + random.below(86400 * 3);
            notes.push_back(fill.add(text, created, created + random.below(86400 * 30)));
        }
    });
    return notes;
}
