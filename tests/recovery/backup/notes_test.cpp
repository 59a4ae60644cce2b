#include "platform/utf.h"
#include "recovery/backup/readers/note_body.h"
#include "recovery/backup/readers/notes.h"
#include "tests/recovery/backup/fixture/backup_fixture.h"
#include "tests/recovery/backup/fixture/phone_tables.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

std::string gzip(const std::string &data)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string output(deflateBound(&stream, data.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

std::string varint(std::uint64_t value)
{
    std::string bytes;
    do {
        bytes += static_cast<char>((value & 0x7F) | (value > 0x7F ? 0x80 : 0));
        value >>= 7;
    } while (value);
    return bytes;
}

std::string field(unsigned number, const std::string &content)
{
    return varint(number << 3 | 2) + varint(content.size()) + content;
}

/// A note as the Notes app stores it, with the neighbouring fields that the reader must step over.
std::string storedNote(const std::string &text)
{
    const std::string note = varint(1 << 3) + varint(1) + field(2, text) + field(5, std::string(3, '\x01'));
    const std::string document = varint(1 << 3) + varint(0) + varint(2 << 3) + varint(0) + field(3, note);
    return gzip(varint(1 << 3) + varint(0) + field(2, document));
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes)
        text += std::string{digits[byte >> 4], digits[byte & 15]};
    return text;
}

std::string text(size_t length, const std::string &pattern)
{
    std::string result;
    while (result.size() < length)
        result += pattern;
    result.resize(length);
    return result;
}

constexpr const char *olderNoteTables =
    "CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY, ZTITLE VARCHAR, ZCREATIONDATE TIMESTAMP, ZMODIFICATIONDATE "
    "TIMESTAMP);"
    "CREATE TABLE ZNOTEBODY (Z_PK INTEGER PRIMARY KEY, ZOWNER INTEGER, ZCONTENT VARCHAR);"
    "CREATE TABLE ZNOTEATTACHMENT (Z_PK INTEGER PRIMARY KEY, ZCONTENTID VARCHAR, ZFILENAME VARCHAR);";

} // namespace

TEST(NoteBody, ReadsTheTextFieldOfAnyLength)
{
    for (const size_t length : {0, 5, 26, 127, 128, 129, 3400, 16384, 20000, 1 << 20}) {
        const std::string body = text(length, "便笺 note \x1a ");
        EXPECT_EQ(noteBodyText(storedNote(body)), body) << length;
    }
}

TEST(NoteBody, GivesNothingForDamagedData)
{
    const std::string good = storedNote("hello");
    for (const std::string &bad : {std::string(), std::string("not gzip"), good.substr(0, good.size() / 2),
                                   gzip("\x12\x7f"), gzip(field(2, field(3, "\x12\x80"))), gzip(field(1, "x"))})
        EXPECT_EQ(noteBodyText(bad), "") << hex(bad);
    EXPECT_FALSE(inflateGzip(good.substr(0, good.size() - 4)));
}

TEST(Notes, ReadsStoreNotesWithTheirTimesAndAttachments)
{
    BackupFixture backup;
    const std::string compressible = text(1 << 20, "a");
    backup.addDatabase(
        notesDomain, noteStorePath,
        std::string(noteStoreTables) +
            "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZTITLE1, ZCREATIONDATE1, ZCREATIONDATE3, ZMODIFICATIONDATE1) "
            "VALUES (1, 'Old', 100, NULL, 200), (2, 'New', NULL, 600000000, 600000001), (3, 'Locked', NULL, 300, 300);"
            "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZIDENTIFIER, ZNOTE) VALUES (10, 'AAAA-1', 2), (11, 'BBBB-2', 2);"
            "INSERT INTO ZICNOTEDATA (Z_PK, ZNOTE, ZDATA) VALUES (1, 1, x'" +
            hex(storedNote("first")) + "'), (2, 2, x'" + hex(storedNote(compressible)) + "'), (3, 3, x'" +
            hex(std::string(64, '\x9f')) + "')");
    const std::string attachment = backup.addFile(notesDomain, "Accounts/LocalAccount/Media/BBBB-2/1/pic.jpg", "jpg");

    const Notes notes(backup.folder().c_str());
    EXPECT_EQ(notes.status(), 0);
    ASSERT_EQ(notes.existingCount(), 3);
    const std::vector<NoteRecord> &records = notes.records();
    EXPECT_EQ(records[0].title, "New");
    EXPECT_EQ(records[0].creationDate, "2020-01-06 18:40:00");
    EXPECT_EQ(records[0].modificationDate, "2020-01-06 18:40:01");
    EXPECT_EQ(records[0].body, utf8ToWide(compressible));
    EXPECT_EQ(records[0].attachmentNames, (std::vector<std::string>{"AAAA-1.jpg", "BBBB-2.jpg"}));
    EXPECT_EQ(records[0].attachmentPaths, (std::vector<std::string>{"", attachment}));
    EXPECT_EQ(records[1].title, "Locked");
    EXPECT_EQ(records[1].body, L"");
    EXPECT_EQ(records[2].body, L"first");
    EXPECT_TRUE(records[2].attachmentNames.empty());
}

TEST(Notes, ReadsOlderNotesWhenTheStoreHasNone)
{
    BackupFixture backup;
    backup.addDatabase(notesDomain, noteStorePath, noteStoreTables);
    backup.addDatabase(
        homeDomain, olderNotesPath,
        std::string(olderNoteTables) +
            "INSERT INTO ZNOTE VALUES (1, '购物', 1, 2), (2, 'Trip', 5, 6);"
            "INSERT INTO ZNOTEBODY VALUES (1, 1, '<div>牛奶 🥛</div><div><br></div><div>面包</div>'),"
            "(2, 2, 'See<br><object type=\"image/jpeg\" data=\"cid:X1@local\"></object>done<object "
            "data=\"none\"></object>');"
            "INSERT INTO ZNOTEATTACHMENT VALUES (1, 'X1@local', '1.jpg')");
    const std::string photo = backup.addFile(mediaDomain, "Library/Notes/Attachments/1.jpg", "1");
    backup.addFile(mediaDomain, "Library/Notes/Attachments/11.jpg", "11");

    const Notes notes(backup.folder().c_str());
    EXPECT_EQ(notes.status(), 0);
    ASSERT_EQ(notes.recordCount(), 2);
    const NoteRecord &trip = notes.records()[0];
    EXPECT_EQ(trip.title, "Trip");
    EXPECT_EQ(trip.body, L"See\n[obj]\ndone[obj]\n");
    EXPECT_EQ(trip.attachmentNames, (std::vector<std::string>{"1.jpg", ""}));
    EXPECT_EQ(trip.attachmentPaths, (std::vector<std::string>{photo, ""}));
    const NoteRecord &shopping = notes.records()[1];
    EXPECT_EQ(shopping.body, utf8ToWide("牛奶 🥛\n面包"));
    EXPECT_EQ(shopping.creationDate, "2001-01-01 08:00:01");
}

TEST(Notes, ReadsTheRealNoteStore)
{
    SKIP_WITHOUT_SHARED_DATA();
    BackupFixture backup;
    writeFile(backup.storedPath(notesDomain, noteStorePath), readFile(sharedData("notes/NoteStore.sqlite")));
    const Notes notes(backup.folder().c_str());
    EXPECT_EQ(notes.status(), 0);
    ASSERT_EQ(notes.recordCount(), 7);
    int withText = 0;
    for (const NoteRecord &note : notes.records()) {
        EXPECT_FALSE(note.creationDate.empty()) << note.title;
        withText += note.body.empty() ? 0 : 1;
    }
    EXPECT_EQ(withText, 3);

    const std::pair<const char *, size_t> bodies[] = {
        {"simple_note", 5}, {"url", 168}, {"list_indents", 211}, {"emoji_formatting_1", 363}};
    for (const auto &[name, length] : bodies)
        EXPECT_EQ(noteBodyText(readFile(sharedData("notes/bodies/" + std::string(name) + ".gz"))).size(), length)
            << name;
}
