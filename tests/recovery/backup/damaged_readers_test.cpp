// The category readers against a sample backup with one page of one of their tables overwritten: every record whose
// rows lie outside that page still shows, as it showed before.

#include "platform/utf.h"
#include "recovery/backup/category_reader_factory.h"
#include "recovery/backup/readers/address_book.h"
#include "recovery/backup/readers/book_marks.h"
#include "recovery/backup/readers/calendar.h"
#include "recovery/backup/readers/call_history.h"
#include "recovery/backup/readers/notes.h"
#include "recovery/backup/readers/qry_phone_photo_videos.h"
#include "recovery/backup/readers/reminders.h"
#include "recovery/backup/readers/voice_memo.h"
#include "recovery/backup/stored_file.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"
#include "tools/sample_backup/sample_backup.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace {

/// A record as a reader shows it: what it is (a name, a title) and everything shown of it.
struct ShownRecord {
    std::string identity;
    std::string text;
    bool deleted = false;
};

std::vector<ShownRecord> shownRecords(Recovery category, Sqlite3Base &reader)
{
    std::vector<ShownRecord> shown;
    const auto each = [&]<typename Record>(auto describe) {
        for (int index = 0; index < reader.recordCount(); ++index) {
            const auto &record = *static_cast<const Record *>(reader.record(index));
            shown.push_back(describe(record));
        }
    };
    switch (category) {
    case Recovery::Contacts:
        each.template operator()<ContactRecord>([](const ContactRecord &contact) {
            std::string text = contact.name;
            for (const auto *values : {&contact.phones, &contact.emails, &contact.urls, &contact.addresses})
                for (const LabeledValue &value : *values)
                    text += "|" + value.label + "=" + value.value;
            return ShownRecord{contact.name, text + "|" + std::to_string(contact.thumbnail.size()), contact.deleted};
        });
        break;
    case Recovery::Calls:
        each.template operator()<CallRecord>([](const CallRecord &call) {
            return ShownRecord{call.number + "|" + call.callTime,
                               call.number + "|" + call.callTime + "|" + call.name + "|" + call.duration};
        });
        break;
    case Recovery::Calendar:
        each.template operator()<CalendarEventRecord>([](const CalendarEventRecord &event) {
            return ShownRecord{event.summary + "|" + event.startDate,
                               event.summary + "|" + event.startDate + "|" + event.description + "|" + event.location};
        });
        break;
    case Recovery::Reminders:
        each.template operator()<ReminderRecord>([](const ReminderRecord &reminder) {
            return ShownRecord{reminder.title, reminder.title + "|" + reminder.list + "|" + reminder.notes + "|" +
                                                   reminder.dueDate + "|" + reminder.location};
        });
        break;
    case Recovery::Notes:
        each.template operator()<NoteRecord>([](const NoteRecord &note) {
            std::string text = note.title + "|" + note.creationDate + "|" + wideToUtf8(note.body);
            for (const std::string &name : note.attachmentNames)
                text += "|" + name;
            return ShownRecord{note.title, text};
        });
        break;
    case Recovery::Safari:
        each.template operator()<BookmarkRecord>([](const BookmarkRecord &bookmark) {
            return ShownRecord{bookmark.title, bookmark.title + "|" + bookmark.url};
        });
        break;
    case Recovery::VoiceMemos:
        each.template operator()<VoiceMemoRecord>([](const VoiceMemoRecord &memo) {
            return ShownRecord{memo.label + "|" + memo.date, memo.label + "|" + memo.date + "|" + memo.duration};
        });
        break;
    case Recovery::Photos:
        for (const auto *list :
             {&static_cast<QryPhonePhotoVideos &>(reader).photos, &static_cast<QryPhonePhotoVideos &>(reader).videos})
            for (const WaterfallRowItemInfo &asset : *list)
                if (asset.kind != WaterfallRowItemInfo::Header) {
                    const std::string name =
                        (asset.kind == WaterfallRowItemInfo::Video ? asset.video.name : asset.picture.name)
                            .toStdString();
                    // A photo shown by its thumbnail is named for it: the name before its first dot is the asset's.
                    shown.push_back({name.substr(0, name.find('.')),
                                     name + "|" + asset.date.toStdString() + (asset.trashed ? "|trashed" : "")});
                }
        break;
    default: ADD_FAILURE() << "no view of category " << static_cast<int>(category);
    }
    return shown;
}

struct ReadCategory {
    std::vector<ShownRecord> records;
    bool damaged = false;
};

ReadCategory readCategory(Recovery category, const std::string &backup)
{
    Sqlite3Base *reader = createCategoryReader(category, backup.c_str(), false);
    EXPECT_NE(reader, nullptr);
    if (!reader)
        return {};
    EXPECT_EQ(reader->status(), 0) << static_cast<int>(category);
    // What the notice at the end of the analysis names.
    ReadCategory read{shownRecords(category, *reader), reader->readDamage()};
    deleteCategoryReader(category, reader);
    return read;
}

/// Which pages of a table are overwritten: a leaf, two leaves, an interior page of its tree, the file's first page past
/// its 100-byte header, which holds the schema's first page, that page with the table's last leaf, or the schema's leaf
/// that holds the table's own record.
/// Or the first leaf keeps its bytes but one cell pointer, moved onto the page's last three bytes, zeroed: SQLite reads
/// them as a cell of no record, with nothing below it in its first leaf to tell that it lies.
enum class Damage {
    FirstLeaf,
    MiddleLeaf,
    LastLeaf,
    BothEndLeaves,
    Interior,
    SchemaPage,
    SchemaPageAndLastLeaf,
    TableSchemaLeaf,
    EmptyCell,
    /// The first page that the table's rows overflow onto, else the first that the file's schema records do, as a
    /// table's long definition does.
    OverflowPage,
    /// Pages that read as pages, copied from elsewhere in the file: the table's first leaf over each of its interior
    /// pages, a leaf of another table over its first leaf, or its own last leaf over its first.
    LeafOverInterior,
    OtherTablesLeaf,
    OwnLastLeaf,
    /// Pages whose header reads but lies: the first leaf's cell count raised to fill the page, its first cell pointer
    /// past the page's end, its second pointing into its first cell or at the same cell, its pointers in reverse order;
    /// each interior page's right child pointing at the page itself, at the first page, past the file's end, or back
    /// at the table's root.
    RaisedCellCount,
    CellPointerOutside,
    CellsIntoEachOther,
    RepeatedCell,
    ReversedCells,
    ChildToItself,
    ChildToFirstPage,
    ChildPastEnd,
    ChildToRoot,
    /// Each interior page's right child pointing at a leaf of another table of the file.
    ChildToOtherTable,
    /// The first leaf of a table of another store, the call history's or, for the calls, the address book's, copied
    /// over the table's first leaf.
    OtherStoresLeaf
};

/// Pages of one table overwritten with random bytes. `lostSql` names, for the rowid ?1 of a row on the page,
/// the identities of the records that row belongs to, with the other files of the backup attached by name; it may call
/// apple_time() as the readers format a time.
struct DamageCase {
    Recovery category;
    std::string_view fileId;
    const char *table;
    Damage damage;
    std::string lostSql;
    std::vector<std::pair<const char *, std::string_view>> attached = {};
};

constexpr std::string_view addressBook = "31bb7ba8914766d4ba40d6dfb6113c8b614be442";
constexpr std::string_view addressBookImages = "cd6702cea29fe89cf280a76794405adb17f9a0ee";
constexpr std::string_view callHistory = "5a4935c78a5255723f707230a451d79c540d2741";
constexpr std::string_view calendar = "2041457d5fe04d39d0ab481178355df6781e6858";
constexpr std::string_view noteStore = "4f98687d8ab0d6d1a371110e6b7300f6e465bef2";
constexpr std::string_view photoLibrary = "12b144c0bd44f2b3dffd9186d3f9c05b917cee25";
constexpr std::string_view recordings = "d772584b01fa324f5e88f2775869130f56a46e02";
constexpr std::string_view bookmarks = "d1f062e2da26192a6625d968274bfda8d07821e4";
constexpr std::string_view reminderStore = "399a181ec5303eab2adbd34fd1c344b54eaf4d76";
constexpr std::string_view olderNotes = "ca3bc056d4da0bbf88b5fb3be254f3b7147e639c";

std::vector<DamageCase> damageCases(Damage leaf)
{
    const std::string person = "coalesce(First, '-') || coalesce(Last, '-')";
    return {
        {Recovery::Calls, callHistory, "ZCALLRECORD", leaf,
         "SELECT ZADDRESS || '|' || apple_time(ZDATE) FROM ZCALLRECORD WHERE rowid = ?1"},
        {Recovery::Contacts, addressBook, "ABPerson", leaf, "SELECT " + person + " FROM ABPerson WHERE rowid = ?1"},
        {Recovery::Contacts, addressBook, "ABMultiValue", leaf,
         "SELECT " + person +
             " FROM ABPerson JOIN ABMultiValue ON ABMultiValue.record_id = ABPerson.ROWID WHERE ABMultiValue.UID = ?1"},
        // The full-text table holds no record that the contacts show, only the deleted ones carved from its pages.
        {Recovery::Contacts, addressBook, "ABPersonFullTextSearch_content", leaf,
         "SELECT NULL FROM ABPersonFullTextSearch_content WHERE 0 AND rowid = ?1"},
        {Recovery::Contacts,
         addressBookImages,
         "ABThumbnailImage",
         leaf,
         "SELECT " + person +
             " FROM ABThumbnailImage JOIN book.ABPerson ON ABPerson.ROWID = ABThumbnailImage.record_id WHERE "
             "ABThumbnailImage.ROWID = ?1",
         {{"book", addressBook}}},
        {Recovery::Calendar, calendar, "CalendarItem", leaf,
         "SELECT summary || '|' || apple_time(start_date) FROM CalendarItem WHERE rowid = ?1"},
        {Recovery::Notes, noteStore, "ZICCLOUDSYNCINGOBJECT", leaf,
         "SELECT ZTITLE1 FROM ZICCLOUDSYNCINGOBJECT WHERE rowid = ?1 UNION SELECT note.ZTITLE1 FROM "
         "ZICCLOUDSYNCINGOBJECT AS attachment JOIN ZICCLOUDSYNCINGOBJECT AS note ON note.Z_PK = attachment.ZNOTE WHERE "
         "attachment.rowid = ?1"},
        {Recovery::Notes, noteStore, "ZICNOTEDATA", leaf,
         "SELECT ZTITLE1 FROM ZICNOTEDATA JOIN ZICCLOUDSYNCINGOBJECT ON ZICCLOUDSYNCINGOBJECT.Z_PK = ZICNOTEDATA.ZNOTE "
         "WHERE ZICNOTEDATA.rowid = ?1"},
        {Recovery::Reminders, reminderStore, "ZREMCDOBJECT", leaf,
         "SELECT ZTITLE1 FROM ZREMCDOBJECT WHERE rowid = ?1 AND ZTITLE1 IS NOT NULL"},
        {Recovery::Safari, bookmarks, "bookmarks", leaf, "SELECT coalesce(title, '-') FROM bookmarks WHERE rowid = ?1"},
        {Recovery::Photos, photoLibrary, "ZASSET", leaf,
         "SELECT CASE WHEN instr(ZFILENAME, '.') > 0 THEN substr(ZFILENAME, 1, instr(ZFILENAME, '.') - 1) ELSE "
         "ZFILENAME END FROM ZASSET WHERE rowid = ?1"},
        {Recovery::VoiceMemos, recordings, "ZCLOUDRECORDING", leaf,
         "SELECT coalesce(ZCUSTOMLABEL, '-') || '|' || apple_time(ZDATE) FROM ZCLOUDRECORDING WHERE rowid = ?1"},
    };
}

/// The tables of the older notes store, which a backup holds in place of the current store's notes.
std::vector<DamageCase> olderNotesCases(Damage leaf)
{
    return {
        {Recovery::Notes, olderNotes, "ZNOTE", leaf, "SELECT ZTITLE FROM ZNOTE WHERE rowid = ?1"},
        {Recovery::Notes, olderNotes, "ZNOTEBODY", leaf,
         "SELECT ZTITLE FROM ZNOTEBODY JOIN ZNOTE ON ZNOTE.Z_PK = ZNOTEBODY.ZOWNER WHERE ZNOTEBODY.rowid = ?1"},
        {Recovery::Notes, olderNotes, "ZNOTEATTACHMENT", leaf,
         "SELECT ZTITLE FROM ZNOTEATTACHMENT JOIN ZNOTE ON ZNOTE.Z_PK = ZNOTEATTACHMENT.ZNOTE WHERE "
         "ZNOTEATTACHMENT.rowid = ?1"},
    };
}

void appleTime(sqlite3_context *context, int, sqlite3_value **values)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
    const std::string formatted = Sqlite3Base::formatAppleTime(text ? text : "");
    sqlite3_result_text(context, formatted.c_str(), static_cast<int>(formatted.size()), SQLITE_TRANSIENT);
}

/// The leaf pages of a table in the order of its keys.
std::vector<std::int64_t> leafPages(const std::string &file, const char *table)
{
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    SQLite::Statement pages(db, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY path");
    pages.bind(1, table);
    std::vector<std::int64_t> found;
    while (pages.executeStep())
        found.push_back(pages.getColumn(0).getInt64());
    return found;
}

/// The rowids of the cells of a table's leaf page, read with the page's own layout.
std::vector<std::int64_t> rowidsOnPage(const std::string &file, const char *table, std::int64_t page)
{
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    // The rows of a page are those whose cells dbstat counts for it: their rowids lie between the page's neighbours'.
    SQLite::Statement rows(db, std::string("SELECT rowid FROM \"") + table + "\" ORDER BY rowid");
    std::vector<std::int64_t> all;
    while (rows.executeStep())
        all.push_back(rows.getColumn(0).getInt64());
    SQLite::Statement cells(db, "SELECT pageno, ncell FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY path");
    cells.bind(1, table);
    size_t first = 0;
    while (cells.executeStep()) {
        const auto count = static_cast<size_t>(cells.getColumn(1).getInt64());
        if (cells.getColumn(0).getInt64() == page)
            return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())),
                    all.begin() + static_cast<std::ptrdiff_t>(std::min(first + count, all.size()))};
        first += count;
    }
    return {};
}

std::set<std::string> lostIdentities(const std::string &backup, const DamageCase &damage,
                                     const std::vector<std::int64_t> &rowids)
{
    SQLite::Database db(storedFilePath(backup, damage.fileId), SQLite::OPEN_READONLY);
    sqlite3_create_function(db.getHandle(), "apple_time", 1, SQLITE_UTF8, nullptr, &appleTime, nullptr, nullptr);
    for (const auto &[name, fileId] : damage.attached)
        db.exec("ATTACH DATABASE '" + storedFilePath(backup, fileId) + "' AS " + name);
    std::set<std::string> lost;
    SQLite::Statement identities(db, damage.lostSql);
    for (const std::int64_t rowid : rowids) {
        identities.bind(1, rowid);
        while (identities.executeStep())
            lost.insert(identities.getColumn(0).getString());
        identities.reset();
    }
    return lost;
}

/// Overwrites a page with random bytes, the file's header on the first page kept.
void overwritePage(const std::string &file, std::int64_t page)
{
    std::string bytes = readFile(file);
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    const auto pageSize = static_cast<size_t>(db.execAndGet("PRAGMA page_size").getInt());
    std::mt19937 random(static_cast<std::uint32_t>(page));
    for (size_t i = page == 1 ? 100 : 0; i < pageSize; ++i)
        bytes[static_cast<size_t>(page - 1) * pageSize + i] = static_cast<char>(random());
    writeFile(file, bytes);
}

/// Moves the first cell pointer of a leaf onto the page's last three bytes, zeroed.
void pointAtAnEmptyCell(const std::string &file, std::int64_t page)
{
    std::string bytes = readFile(file);
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    const auto pageSize = static_cast<size_t>(db.execAndGet("PRAGMA page_size").getInt());
    const size_t start = static_cast<size_t>(page - 1) * pageSize;
    bytes.replace(start + pageSize - 3, 3, 3, '\0');
    const size_t pointers = start + (page == 1 ? 100 : 0) + 8;
    bytes[pointers] = static_cast<char>((pageSize - 3) >> 8);
    bytes[pointers + 1] = static_cast<char>((pageSize - 3) & 0xFF);
    writeFile(file, bytes);
}

/// The leaf of the file's schema that holds the table's own record.
std::int64_t schemaLeafOf(const std::string &file, const char *table)
{
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    SQLite::Statement rank(db, "SELECT count(*) FROM sqlite_master WHERE rowid <= (SELECT rowid FROM sqlite_master "
                               "WHERE type = 'table' AND name = ?)");
    rank.bind(1, table);
    rank.executeStep();
    const std::int64_t wanted = rank.getColumn(0).getInt64();
    SQLite::Statement leaves(
        db, "SELECT pageno, ncell FROM dbstat WHERE name = 'sqlite_schema' AND pagetype = 'leaf' ORDER BY path");
    for (std::int64_t before = 0; leaves.executeStep(); before += leaves.getColumn(1).getInt64())
        if (wanted <= before + leaves.getColumn(1).getInt64())
            return leaves.getColumn(0).getInt64();
    return 1;
}

/// The page of the file that a case copies over the pages it damages: the table's first leaf, or the first leaf of
/// another table that holds rows; 0 for the other cases.
std::int64_t copiedPage(const std::string &file, const DamageCase &damage)
{
    if (damage.damage == Damage::LeafOverInterior)
        return leafPages(file, damage.table).front();
    if (damage.damage == Damage::OwnLastLeaf)
        return leafPages(file, damage.table).back();
    if (damage.damage != Damage::OtherTablesLeaf)
        return 0;
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    SQLite::Statement other(db,
                            "SELECT pageno FROM dbstat JOIN sqlite_master ON dbstat.name = sqlite_master.name WHERE "
                            "type = 'table' AND dbstat.name NOT IN (?, 'sqlite_schema') AND pagetype = 'leaf' AND "
                            "ncell > 0 ORDER BY pageno LIMIT 1");
    other.bind(1, damage.table);
    return other.executeStep() ? other.getColumn(0).getInt64() : 0;
}

/// Makes a page's header or cell pointers lie as the case does.
void lieOnPages(const std::string &intact, const std::string &damaged, const DamageCase &damage,
                const std::vector<std::int64_t> &pages)
{
    std::string bytes = readFile(damaged);
    SQLite::Database db(intact, SQLite::OPEN_READONLY);
    const auto pageSize = static_cast<size_t>(db.execAndGet("PRAGMA page_size").getInt());
    SQLite::Statement rootOf(db, "SELECT rootpage FROM sqlite_master WHERE name = ?");
    rootOf.bind(1, damage.table);
    rootOf.executeStep();
    const auto root = static_cast<std::uint32_t>(rootOf.getColumn(0).getInt64());
    const auto put16 = [&](size_t at, size_t value) {
        bytes[at] = static_cast<char>((value >> 8) & 0xFF);
        bytes[at + 1] = static_cast<char>(value & 0xFF);
    };
    const auto get16 = [&](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) << 8 |
               static_cast<unsigned char>(bytes[at + 1]);
    };
    const auto put32 = [&](size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    const auto fileSize = static_cast<std::uint32_t>(bytes.size() / pageSize);
    SQLite::Statement otherLeaf(db, "SELECT pageno FROM dbstat JOIN sqlite_master USING (name) WHERE type = 'table' "
                                    "AND name != ? AND pagetype = 'leaf' ORDER BY pageno DESC LIMIT 1");
    otherLeaf.bind(1, damage.table);
    const auto otherTablesLeaf =
        otherLeaf.executeStep() ? static_cast<std::uint32_t>(otherLeaf.getColumn(0).getInt64()) : root;
    for (const std::int64_t page : pages) {
        const size_t start = static_cast<size_t>(page - 1) * pageSize;
        const size_t header = start + (page == 1 ? 100 : 0);
        const size_t count = get16(header + 3);
        const size_t pointers = header + 8;
        switch (damage.damage) {
        case Damage::RaisedCellCount: put16(header + 3, (pageSize - 8) / 2); break;
        case Damage::CellPointerOutside: put16(pointers, pageSize + 7); break;
        case Damage::CellsIntoEachOther:
            if (count > 1)
                put16(pointers + 2, get16(pointers) + 1);
            break;
        case Damage::RepeatedCell:
            if (count > 1)
                put16(pointers + 2, get16(pointers));
            break;
        case Damage::ReversedCells:
            for (size_t i = 0; i < count / 2; ++i) {
                const size_t low = get16(pointers + 2 * i);
                put16(pointers + 2 * i, get16(pointers + 2 * (count - 1 - i)));
                put16(pointers + 2 * (count - 1 - i), low);
            }
            break;
        case Damage::ChildToItself: put32(header + 8, static_cast<std::uint32_t>(page)); break;
        case Damage::ChildToFirstPage: put32(header + 8, 1); break;
        case Damage::ChildPastEnd: put32(header + 8, fileSize + 5); break;
        case Damage::ChildToRoot: put32(header + 8, root); break;
        case Damage::ChildToOtherTable: put32(header + 8, otherTablesLeaf); break;
        default: break;
        }
    }
    writeFile(damaged, bytes);
}

/// Damages the pages of a copy of the intact file as the case does.
void damageFile(const std::string &intact, const std::string &damaged, const DamageCase &damage,
                const std::vector<std::int64_t> &pages)
{
    if (damage.damage == Damage::OtherStoresLeaf) {
        const bool calls = damage.fileId == callHistory;
        std::string other = intact;
        const std::string_view fileId = damage.fileId;
        const std::string_view otherId = calls ? addressBook : callHistory;
        other.replace(other.rfind(fileId), fileId.size(), otherId);
        other.replace(other.rfind(std::string(fileId.substr(0, 2)) + "/"), 2, otherId.substr(0, 2));
        const std::int64_t source = leafPages(other, calls ? "ABPerson" : "ZCALLRECORD").front();
        const auto size = [](const std::string &file) {
            return static_cast<size_t>(
                SQLite::Database(file, SQLite::OPEN_READONLY).execAndGet("PRAGMA page_size").getInt());
        };
        ASSERT_EQ(size(other), size(intact));
        std::string bytes = readFile(damaged);
        for (const std::int64_t page : pages)
            bytes.replace(static_cast<size_t>(page - 1) * size(intact), size(intact),
                          readFile(other).substr(static_cast<size_t>(source - 1) * size(intact), size(intact)));
        writeFile(damaged, bytes);
        return;
    }
    if (damage.damage >= Damage::RaisedCellCount) {
        lieOnPages(intact, damaged, damage, pages);
        return;
    }
    if (const std::int64_t copied = copiedPage(intact, damage)) {
        std::string bytes = readFile(damaged);
        const auto pageSize = static_cast<size_t>(
            SQLite::Database(intact, SQLite::OPEN_READONLY).execAndGet("PRAGMA page_size").getInt());
        for (const std::int64_t page : pages)
            bytes.replace(static_cast<size_t>(page - 1) * pageSize, pageSize,
                          readFile(intact).substr(static_cast<size_t>(copied - 1) * pageSize, pageSize));
        writeFile(damaged, bytes);
    } else
        for (const std::int64_t page : pages)
            (damage.damage == Damage::EmptyCell ? pointAtAnEmptyCell : overwritePage)(damaged, page);
}

/// The pages that a case overwrites, none when the table has no such page; `where` tells them.
std::vector<std::int64_t> damagedPages(const std::string &file, const DamageCase &damage, std::string &where)
{
    const std::vector<std::int64_t> leaves = leafPages(file, damage.table);
    std::vector<std::int64_t> pages;
    switch (damage.damage) {
    case Damage::FirstLeaf:
        pages = {leaves.front()};
        where = " first leaf";
        break;
    case Damage::MiddleLeaf:
        if (leaves.size() > 2)
            pages = {leaves[leaves.size() / 2]};
        where = " middle leaf";
        break;
    case Damage::LastLeaf:
        pages = {leaves.back()};
        where = " last leaf";
        break;
    case Damage::EmptyCell:
        pages = {leaves.front()};
        where = " first leaf's first cell pointer";
        break;
    case Damage::BothEndLeaves:
        if (leaves.size() > 1)
            pages = {leaves.front(), leaves.back()};
        where = " first and last leaves";
        break;
    case Damage::Interior:
        pages = pagesOf(file, damage.table, "internal");
        where = " interior pages";
        break;
    case Damage::LeafOverInterior:
        pages = pagesOf(file, damage.table, "internal");
        where = " interior pages under a copy of its first leaf";
        break;
    case Damage::OtherTablesLeaf:
        if (copiedPage(file, damage))
            pages = {leaves.front()};
        where = " first leaf under a copy of another table's leaf " + std::to_string(copiedPage(file, damage));
        break;
    case Damage::OwnLastLeaf:
        if (leaves.size() > 1)
            pages = {leaves.front()};
        where = " first leaf under a copy of its last leaf";
        break;
    case Damage::SchemaPage:
        pages = {1};
        where = " schema page";
        break;
    case Damage::SchemaPageAndLastLeaf:
        pages = {1, leaves.back()};
        where = " schema page and last leaf";
        break;
    case Damage::OverflowPage:
        pages = pagesOf(file, damage.table, "overflow");
        where = " overflow page";
        if (pages.empty()) {
            pages = pagesOf(file, "sqlite_schema", "overflow");
            where = " overflow page of the schema";
        }
        pages.resize(std::min<size_t>(pages.size(), 1));
        break;
    case Damage::OtherStoresLeaf:
    case Damage::RaisedCellCount:
    case Damage::CellPointerOutside:
    case Damage::CellsIntoEachOther:
    case Damage::RepeatedCell:
    case Damage::ReversedCells:
        pages = {leaves.front()};
        where = " first leaf that lies, case " + std::to_string(static_cast<int>(damage.damage));
        break;
    case Damage::ChildToItself:
    case Damage::ChildToFirstPage:
    case Damage::ChildPastEnd:
    case Damage::ChildToRoot:
    case Damage::ChildToOtherTable:
        pages = pagesOf(file, damage.table, "internal");
        where = " interior pages whose child lies, case " + std::to_string(static_cast<int>(damage.damage));
        break;
    case Damage::TableSchemaLeaf:
        // Past the first page, which the case before takes.
        if (const std::int64_t page = schemaLeafOf(file, damage.table); page != 1)
            pages = {page};
        where = " schema leaf of its record";
        break;
    }
    where = std::string(damage.table) + where + ",";
    for (const std::int64_t page : pages)
        where += " " + std::to_string(page);
    return pages;
}

/// Damages each case's page in a copy of the sample, changed by `change` where given, and checks that every record
/// outside it still shows.
void sweep(const std::vector<DamageCase> &cases, const SampleBackupOptions &options = {},
           const std::function<void(const std::string &sample)> &change = {})
{
    const TempFolder folder;
    const std::string sample = folder.path("sample") + "/";
    writeSampleBackup(sample, options);
    if (change)
        change(sample);
    const std::map<std::string, std::string> contents = folderContents(sample);
    std::map<Recovery, std::vector<ShownRecord>> whole;
    for (const DamageCase &damage : cases)
        if (!whole.contains(damage.category)) {
            const ReadCategory read = readCategory(damage.category, sample);
            EXPECT_FALSE(read.damaged) << static_cast<int>(damage.category);
            whole[damage.category] = read.records;
        }

    int copy = 0;
    for (const DamageCase &damage : cases) {
        const std::string file = storedFilePath(sample, damage.fileId);
        ASSERT_FALSE(leafPages(file, damage.table).empty()) << damage.table;
        std::string where;
        const std::vector<std::int64_t> pages = damagedPages(file, damage, where);
        if (pages.empty())
            continue;
        std::vector<std::int64_t> rowids;
        std::string pageBytes;
        {
            SQLite::Database db(file, SQLite::OPEN_READONLY);
            const auto pageSize = static_cast<size_t>(db.execAndGet("PRAGMA page_size").getInt());
            const std::string bytes = readFile(file);
            for (const std::int64_t page : pages) {
                const std::vector<std::int64_t> onPage = rowidsOnPage(file, damage.table, page);
                rowids.insert(rowids.end(), onPage.begin(), onPage.end());
                // A deleted record whose bytes lay on the page goes with it.
                pageBytes += bytes.substr(static_cast<size_t>(page - 1) * pageSize, pageSize);
            }
        }
        const std::set<std::string> lost = lostIdentities(sample, damage, rowids);

        const std::string backup = folder.path("damaged" + std::to_string(++copy)) + "/";
        for (const auto &[name, content] : contents)
            writeFile(backup + name, content);
        damageFile(file, storedFilePath(backup, damage.fileId), damage, pages);
        const ReadCategory read = readCategory(damage.category, backup);
        EXPECT_TRUE(read.damaged) << where;
        const std::vector<ShownRecord> &damaged = read.records;

        std::multimap<std::string, std::string> shown;
        for (const ShownRecord &record : damaged)
            shown.emplace((record.deleted ? "deleted " : "") + record.text, record.identity);
        // A live record that the intact file shows n times shows at most n times.
        std::map<std::string, int> liveTimes;
        for (const ShownRecord &record : whole[damage.category])
            if (!record.deleted)
                ++liveTimes[record.text];
        for (const ShownRecord &record : damaged)
            if (!record.deleted && liveTimes.contains(record.text) && --liveTimes[record.text] < 0)
                ADD_FAILURE() << where << ": shown again: " << record.text;
        int expected = 0;
        for (const ShownRecord &record : whole[damage.category]) {
            if (lost.contains(record.identity) ||
                (record.deleted && pageBytes.find(record.identity) != std::string::npos))
                continue;
            ++expected;
            const auto found = shown.find((record.deleted ? "deleted " : "") + record.text);
            EXPECT_NE(found, shown.end()) << where << ": " << (record.deleted ? "deleted " : "") << record.text;
            if (found != shown.end())
                shown.erase(found);
        }
        if (rowids.size() <
            static_cast<size_t>(SQLite::Database(file, SQLite::OPEN_READONLY)
                                    .execAndGet(std::string("SELECT count(*) FROM \"") + damage.table + "\"")
                                    .getInt64())) {
            EXPECT_GT(expected, 0) << where << " leaves nothing to show";
        }
        // What shows beyond that belongs to the page: no other record shows twice, or changed.
        for (const auto &[text, identity] : shown)
            EXPECT_TRUE(text.starts_with("deleted ") || lost.contains(identity)) << where << ": " << text;
    }
}

} // namespace

// Every table that a category reads, in every kind of page: what lay outside the damaged pages shows as it showed.
TEST(DamagedCategoryReaders, EveryRecordOutsideTheDamagedPagesStillShows)
{
    for (const Damage damage : {Damage::FirstLeaf, Damage::MiddleLeaf, Damage::LastLeaf, Damage::BothEndLeaves,
                                Damage::Interior, Damage::SchemaPage, Damage::SchemaPageAndLastLeaf, Damage::EmptyCell,
                                Damage::LeafOverInterior, Damage::OtherTablesLeaf, Damage::OwnLastLeaf})
        sweep(damageCases(damage));
    // The schema leaf that holds the record of the contacts' values holds those of the tables of their labels and of
    // their address parts too, whose one text column no shape tells apart: their contents do.
    sweep(damageCases(Damage::TableSchemaLeaf));
}

// Pages that read as pages but lie, in every table that a category reads: what lay outside them shows as it showed, and
// nothing shows twice, not even from the first page that a child pointer leads to.
TEST(DamagedCategoryReaders, EveryRecordOutsideAPageThatLiesStillShowsOnce)
{
    for (const Damage damage : {Damage::RaisedCellCount, Damage::CellPointerOutside, Damage::CellsIntoEachOther,
                                Damage::RepeatedCell, Damage::ReversedCells, Damage::ChildToItself,
                                Damage::ChildToFirstPage, Damage::ChildPastEnd, Damage::ChildToRoot})
        sweep(damageCases(damage));
}

// A leaf of another store's table copied over a table's first leaf reads to SQLite as the table's own, without an
// error: none of its rows shows as a record of the category.
TEST(DamagedCategoryReaders, ALeafOfAnotherStoreShowsNoneOfItsRows)
{
    sweep(damageCases(Damage::OtherStoresLeaf));
}

// An interior page's right child that leads to a leaf of another table of the file, whose keys may lie in the stretch
// that the page gives it, or to another table's empty leaf: that leaf is none of the table's, and the leaf the pointer
// once led to is read from the file's pages.
TEST(DamagedCategoryReaders, AChildThatLeadsToAnotherTablesLeafLosesNothing)
{
    sweep(damageCases(Damage::ChildToOtherTable));
}

namespace {

/// The tables of the contacts and the notes whose columns change from one version of the phone to another.
const std::vector<std::pair<std::string_view, const char *>> widenedTables = {{addressBook, "ABPerson"},
                                                                              {addressBook, "ABMultiValue"},
                                                                              {noteStore, "ZICCLOUDSYNCINGOBJECT"},
                                                                              {noteStore, "ZICNOTEDATA"}};

/// The cases that damage the schema of those tables' stores: the first page, each table's schema leaf, and the first
/// page with the table's last leaf.
std::vector<DamageCase> schemaCases()
{
    std::vector<DamageCase> cases;
    for (const Damage kind : {Damage::SchemaPage, Damage::TableSchemaLeaf, Damage::SchemaPageAndLastLeaf})
        for (const DamageCase &damage : damageCases(kind))
            if (std::ranges::any_of(widenedTables,
                                    [&](const auto &table) { return std::string_view(table.second) == damage.table; }))
                cases.push_back(damage);
    return cases;
}

} // namespace

// Tables that gained a column keep their rows written before it without the column's field: below a damaged first
// page, where their schema records are found by their shape, those rows are read as the intact store gives them.
TEST(DamagedCategoryReaders, TheRowsOlderThanAColumnTheirTableGainedStillShowBelowADamagedFirstPage)
{
    // Each table's last column is added after the older half of its rows was written, as on a phone whose store is
    // older than the columns the app reads; the newer half is written again with it. The unique column of the
    // contacts' values cannot be dropped: that table is made again, its rows taken in two steps.
    const auto gainColumns = [&](const std::string &sample) {
        for (const auto &[fileId, table] : widenedTables) {
            SQLite::Database db(storedFilePath(sample, fileId), SQLite::OPEN_READWRITE);
            const std::string name = std::string("\"") + table + "\"";
            if (std::string_view(table) == "ABMultiValue") {
                db.exec("CREATE TEMP TABLE kept AS SELECT * FROM ABMultiValue;DROP TABLE ABMultiValue;"
                        "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, "
                        "identifier INTEGER, label INTEGER, value TEXT);"
                        "INSERT INTO ABMultiValue SELECT UID, record_id, property, identifier, label, value FROM kept "
                        "WHERE UID <= (SELECT max(UID) / 2 FROM kept);"
                        "ALTER TABLE ABMultiValue ADD COLUMN guid TEXT;"
                        "INSERT INTO ABMultiValue SELECT * FROM kept WHERE UID > (SELECT max(UID) / 2 FROM kept);"
                        "CREATE INDEX ABMultiValueLabelIndex ON ABMultiValue(label);"
                        "CREATE INDEX ABMultiValueGUIDIndex ON ABMultiValue(guid);"
                        "CREATE INDEX ABMultiValuePropertyValueIndex ON ABMultiValue(property, value COLLATE NOCASE);"
                        "DROP TABLE kept;");
            } else {
                const std::string last =
                    "SELECT %s FROM pragma_table_info('" + std::string(table) + "') ORDER BY cid DESC LIMIT 1";
                const std::string column =
                    db.execAndGet(std::string(last).replace(last.find("%s"), 2, "name")).getString();
                const std::string type =
                    db.execAndGet(std::string(last).replace(last.find("%s"), 2, "type")).getString();
                db.exec("CREATE TEMP TABLE kept AS SELECT rowid AS id, \"" + column + "\" AS value FROM " + name +
                        ";ALTER TABLE " + name + " DROP COLUMN \"" + column + "\";ALTER TABLE " + name +
                        " ADD COLUMN \"" + column + "\" " + type + ";UPDATE " + name + " SET \"" + column +
                        "\" = (SELECT value FROM kept WHERE id = " + name +
                        ".rowid) WHERE rowid > (SELECT max(rowid) / 2 FROM " + name + ");DROP TABLE kept;");
            }
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
    };
    const std::vector<DamageCase> cases = schemaCases();
    ASSERT_EQ(cases.size(), 3 * widenedTables.size());
    sweep(cases, {}, gainColumns);
}

// A newer phone's tables may hold a column past those the app reads, in the rows written since it was added: below a
// damaged first page, where their schema records are lost, those rows still show, and no table is read as another.
TEST(DamagedCategoryReaders, TheRowsOfAColumnTheAppDoesNotReadStillShowBelowADamagedFirstPage)
{
    const auto gainColumn = [&](const std::string &sample) {
        for (const auto &[fileId, table] : widenedTables) {
            SQLite::Database db(storedFilePath(sample, fileId), SQLite::OPEN_READWRITE);
            const std::string name = std::string("\"") + table + "\"";
            db.exec("ALTER TABLE " + name + " ADD COLUMN ZNEWERFIELD INTEGER;UPDATE " + name +
                    " SET ZNEWERFIELD = rowid WHERE rowid > (SELECT max(rowid) / 2 FROM " + name + ")");
            db.exec("VACUUM");
        }
    };
    const std::vector<DamageCase> cases = schemaCases();
    ASSERT_EQ(cases.size(), 3 * widenedTables.size());
    sweep(cases, {}, gainColumn);
}

// The older notes store, whose tables are small enough that each is one leaf below a schema on the first page.
TEST(DamagedCategoryReaders, EveryOlderNoteOutsideTheDamagedPagesStillShows)
{
    for (const Damage damage : {Damage::FirstLeaf, Damage::SchemaPage, Damage::SchemaPageAndLastLeaf})
        sweep(olderNotesCases(damage), {.olderNotes = true});
}

namespace {

/// What a category shows of one table's rows: the rows that its records come from, as a condition on them.
struct ShownRows {
    Recovery category;
    std::string_view fileId;
    const char *table;
    const char *shown;
};

/// The rows of the table that SQLite's own recovery gets back from the file, with those of its "lost_and_found" tables
/// that have as many fields as the table has columns, where the rows it could not place go.
std::pair<std::int64_t, std::int64_t> recoveredRows(const std::string &shell, const std::string &file,
                                                    const ShownRows &rows, int columns)
{
    const std::string recovered = file + ".recovered";
    std::filesystem::remove(recovered);
    const std::string command =
        "'" + shell + "' '" + file + "' .recover 2>/dev/null | '" + shell + "' '" + recovered + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    SQLite::Database db(recovered, SQLite::OPEN_READONLY);
    std::int64_t placed = 0;
    if (db.tableExists(rows.table))
        placed =
            db.execAndGet(std::string("SELECT count(*) FROM \"") + rows.table + "\" WHERE " + rows.shown).getInt64();
    std::int64_t unplaced = 0;
    SQLite::Statement lost(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'lost_and_found%'");
    while (lost.executeStep())
        unplaced += db.execAndGet("SELECT count(*) FROM \"" + lost.getColumn(0).getString() +
                                  "\" WHERE nfield = " + std::to_string(columns))
                        .getInt64();
    return {placed, unplaced};
}

} // namespace

// A developer's probe over the medium sample, run with --gtest_also_run_disabled_tests and SQLITE_RECOVER_SHELL naming
// a SQLite shell that has ".recover": for each damaged page of each category's main table, the records lost are no
// more than the rows that SQLite's own recovery loses. It prints one line per case.
TEST(DamagedCategoryReaders, DISABLED_MediumSampleLosesNoMoreThanSqliteRecovery)
{
    const char *shell = std::getenv("SQLITE_RECOVER_SHELL");
    if (!shell)
        GTEST_SKIP() << "SQLITE_RECOVER_SHELL names no shell";
    const TempFolder folder;
    const std::string sample = folder.path("sample") + "/";
    writeSampleBackup(sample, {.size = SampleSize::Medium});
    const std::map<std::string, std::string> contents = folderContents(sample);
    // The rows of which the records shown are made: notes are the objects with a title, events the calendar's items of
    // type 2, reminders the store's objects with a creation time, bookmarks the rows that are no folder (type 1).
    const ShownRows tables[] = {
        {Recovery::Calls, callHistory, "ZCALLRECORD", "1"},
        {Recovery::Contacts, addressBook, "ABPerson", "1"},
        {Recovery::Calendar, calendar, "CalendarItem", "entity_type = 2"},
        {Recovery::Reminders, reminderStore, "ZREMCDOBJECT", "coalesce(ZCREATIONDATE, ZCREATIONDATE1) IS NOT NULL"},
        {Recovery::Notes, noteStore, "ZICCLOUDSYNCINGOBJECT", "ZTITLE1 IS NOT NULL"},
        {Recovery::Safari, bookmarks, "bookmarks", "type != 1"},
        {Recovery::Photos, photoLibrary, "ZASSET", "1"},
        {Recovery::VoiceMemos, recordings, "ZCLOUDRECORDING", "1"},
    };
    const auto liveShown = [](const ReadCategory &read) {
        return std::ranges::count_if(read.records, [](const ShownRecord &record) { return !record.deleted; });
    };
    int copy = 0;
    for (const ShownRows &rows : tables) {
        const std::string file = storedFilePath(sample, rows.fileId);
        const int columns = SQLite::Database(file, SQLite::OPEN_READONLY)
                                .execAndGet(std::string("SELECT count(*) FROM pragma_table_info('") + rows.table + "')")
                                .getInt();
        const std::int64_t shownWhole = liveShown(readCategory(rows.category, sample));
        const std::int64_t recoveredWhole = recoveredRows(shell, file, rows, columns).first;
        // A leaf of another table copied over one of the table's is left out: SQLite's recovery places its rows as the
        // table's, one record of them made up of another table's fields.
        for (const Damage damage :
             {Damage::FirstLeaf, Damage::LastLeaf, Damage::BothEndLeaves, Damage::Interior, Damage::SchemaPage,
              Damage::OverflowPage, Damage::LeafOverInterior, Damage::OwnLastLeaf}) {
            std::string where;
            const DamageCase damageCase{rows.category, rows.fileId, rows.table, damage, ""};
            const std::vector<std::int64_t> pages = damagedPages(file, damageCase, where);
            if (pages.empty())
                continue;
            const std::string backup = folder.path("damaged" + std::to_string(++copy)) + "/";
            for (const auto &[name, content] : contents)
                writeFile(backup + name, content);
            const std::string damaged = storedFilePath(backup, rows.fileId);
            damageFile(file, damaged, damageCase, pages);
            const std::int64_t shown = liveShown(readCategory(rows.category, backup));
            const auto [placed, unplaced] = recoveredRows(shell, damaged, rows, columns);
            std::printf("%s shown %lld of %lld, recovered %lld of %lld and %lld unplaced\n", where.c_str(),
                        static_cast<long long>(shown), static_cast<long long>(shownWhole),
                        static_cast<long long>(placed), static_cast<long long>(recoveredWhole),
                        static_cast<long long>(unplaced));
            EXPECT_LE(shownWhole - shown, recoveredWhole - std::min(recoveredWhole, placed + unplaced)) << where;
            std::filesystem::remove_all(backup);
        }
    }
}

// A leaf of the full-text table that reads as empty has its live rows carved as free space, and one that does not read
// hides which carved rows are stale copies of live contacts: neither may list a live contact as deleted.
TEST(DamagedCategoryReaders, NoLiveContactShowsAsDeletedWhenItsFullTextPageIsDamaged)
{
    const TempFolder folder;
    const std::string sample = folder.path("sample") + "/";
    const SampleRecords records = writeSampleBackup(sample);
    std::set<std::string> live, deleted;
    for (const SampleContact &contact : records.contacts)
        (contact.deleted ? deleted : live).insert(contact.name);
    const std::string book = storedFilePath(sample, addressBook);
    SQLite::Database db(book, SQLite::OPEN_READONLY);
    const auto pageSize = static_cast<size_t>(db.execAndGet("PRAGMA page_size").getInt());
    const auto emptied = [pageSize](std::string &bytes, std::int64_t page) {
        const size_t header = static_cast<size_t>(page - 1) * pageSize + (page == 1 ? 100 : 0);
        bytes[header + 3] = bytes[header + 4] = 0;
    };
    const auto overwritten = [pageSize](std::string &bytes, std::int64_t page) {
        std::mt19937 random(static_cast<std::uint32_t>(page));
        for (size_t i = 0; i < pageSize; ++i)
            bytes[static_cast<size_t>(page - 1) * pageSize + i] = static_cast<char>(random());
    };
    const struct {
        const char *damage;
        std::function<void(std::string &, std::int64_t)> apply;
    } damages[] = {{"no cells", emptied}, {"random bytes", overwritten}};
    const std::string original = readFile(book);
    for (const std::int64_t page : leafPages(book, "ABPersonFullTextSearch_content"))
        for (const auto &damage : damages) {
            std::string bytes = original;
            damage.apply(bytes, page);
            writeFile(book, bytes);
            int liveShown = 0;
            for (const ShownRecord &contact : readCategory(Recovery::Contacts, sample).records) {
                if (!contact.deleted) {
                    ++liveShown;
                    continue;
                }
                EXPECT_FALSE(live.contains(contact.identity))
                    << damage.damage << " on page " << page << ": " << contact.identity;
                EXPECT_TRUE(deleted.contains(contact.identity))
                    << damage.damage << " on page " << page << ": " << contact.identity;
            }
            EXPECT_EQ(liveShown, static_cast<int>(live.size())) << damage.damage << " on page " << page;
        }
    writeFile(book, original);
}

// Where the schema lost the record of the older store's bodies, their leaves are found by their shape, which the
// attachments share: a table that the schema still names keeps its rows, an attachment of no MIME type among them,
// and gives no note a body.
TEST(DamagedCategoryReaders, AnOlderNotesTableTheSchemaStillNamesGivesNoRowsToOneWhoseRecordIsLost)
{
    const TempFolder folder;
    const std::string sample = folder.path("sample") + "/";
    writeSampleBackup(sample, {.olderNotes = true});
    const std::string store = storedFilePath(sample, olderNotes);
    SQLite::Database(store, SQLite::OPEN_READWRITE).exec("UPDATE ZNOTEATTACHMENT SET ZMIMETYPE = NULL");
    const std::vector<ShownRecord> whole = readCategory(Recovery::Notes, sample).records;
    ASSERT_FALSE(whole.empty());
    // The bodies' record on the first page: its first field's type claims more than any file holds.
    std::string bytes = readFile(store);
    ASSERT_EQ(bytes[100], '\x0d');
    const size_t cells =
        static_cast<size_t>(static_cast<std::uint8_t>(bytes[103])) << 8 | static_cast<std::uint8_t>(bytes[104]);
    size_t record = 0;
    for (size_t cell = 0; cell < cells && !record; ++cell) {
        const size_t at = static_cast<size_t>(static_cast<std::uint8_t>(bytes[108 + 2 * cell])) << 8 |
                          static_cast<std::uint8_t>(bytes[109 + 2 * cell]);
        if (bytes.compare(bytes.find("CREATE", at), 23, "CREATE TABLE ZNOTEBODY ") == 0)
            record = at + (static_cast<std::uint8_t>(bytes[at]) >= 0x80 ? 2 : 1) + 1;
    }
    ASSERT_NE(record, 0u);
    bytes.replace(record + 1, 9, std::string(8, '\xff') + "\x7e");
    writeFile(store, bytes);

    const ReadCategory damaged = readCategory(Recovery::Notes, sample);
    EXPECT_TRUE(damaged.damaged);
    std::multiset<std::string> before, after;
    for (const ShownRecord &note : whole)
        before.insert(note.text);
    for (const ShownRecord &note : damaged.records)
        after.insert(note.text);
    EXPECT_EQ(after, before);
}

// Where the schema lost the records of the tables of labels and of address-part keys, each table's leaf is told by what
// it holds: a user's own label named like a part ("Street") stays a label, a key of no address part a key.
TEST(DamagedCategoryReaders, ALabelNamedLikeAnAddressPartStaysALabelWhereTheSchemaLostBothTables)
{
    const TempFolder folder;
    const std::string sample = folder.path("sample") + "/";
    writeSampleBackup(sample);
    const std::string book = storedFilePath(sample, addressBook);
    {
        SQLite::Database db(book, SQLite::OPEN_READWRITE);
        db.exec(
            "INSERT INTO ABMultiValueLabel (value) VALUES ('Street'), ('City');"
            "INSERT INTO ABMultiValueEntryKey (value) VALUES ('service'), ('username');"
            "UPDATE ABMultiValue SET label = (SELECT ROWID FROM ABMultiValueLabel WHERE value = 'Street') WHERE UID "
            "= (SELECT min(UID) FROM ABMultiValue WHERE property = 3);"
            "UPDATE ABMultiValue SET label = (SELECT ROWID FROM ABMultiValueLabel WHERE value = 'City') WHERE UID = "
            "(SELECT max(UID) FROM ABMultiValue WHERE property = 4);");
    }
    const std::vector<ShownRecord> whole = readCategory(Recovery::Contacts, sample).records;
    const auto labelled = [](const std::vector<ShownRecord> &records, const std::string &label) {
        return std::ranges::count_if(records, [&](const ShownRecord &record) {
            return record.text.find("|" + label + "=") != std::string::npos;
        });
    };
    ASSERT_EQ(labelled(whole, "Street"), 1);
    ASSERT_EQ(labelled(whole, "City"), 1);
    std::set<std::int64_t> leaves;
    for (const char *table : {"ABMultiValueLabel", "ABMultiValueEntryKey"})
        leaves.insert(schemaLeafOf(book, table));
    ASSERT_FALSE(leaves.contains(1));
    for (const std::int64_t leaf : leaves)
        overwritePage(book, leaf);
    const ReadCategory damaged = readCategory(Recovery::Contacts, sample);
    EXPECT_TRUE(damaged.damaged);
    std::multiset<std::string> shown;
    for (const ShownRecord &record : damaged.records)
        shown.insert(record.text);
    for (const ShownRecord &record : whole) {
        const auto found = shown.find(record.text);
        EXPECT_NE(found, shown.end()) << record.text;
        if (found != shown.end())
            shown.erase(found);
    }
    EXPECT_TRUE(shown.empty()) << *shown.begin();
}

// A store that is there but opens as no database is damage the user hears of; a store the backup lacks is none.
TEST(DamagedCategoryReaders, AStoreThatIsNoDatabaseIsDamagedAndAMissingOneIsNot)
{
    const TempFolder folder;
    const std::string sample = folder.path("sample") + "/";
    writeSampleBackup(sample);
    const struct {
        Recovery category;
        std::string_view fileId;
    } stores[] = {{Recovery::Calls, callHistory},     {Recovery::Contacts, addressBook},
                  {Recovery::Calendar, calendar},     {Recovery::Notes, noteStore},
                  {Recovery::Safari, bookmarks},      {Recovery::Photos, photoLibrary},
                  {Recovery::VoiceMemos, recordings}, {Recovery::Reminders, reminderStore}};
    for (const auto &store : stores) {
        const std::string file = storedFilePath(sample, store.fileId);
        const std::string original = readFile(file);
        std::string garbage(original.size(), '\0');
        std::mt19937 random(static_cast<std::uint32_t>(original.size()));
        for (char &byte : garbage)
            byte = static_cast<char>(random());
        writeFile(file, garbage);
        EXPECT_TRUE(readCategory(store.category, sample).damaged) << store.fileId << " is no database";
        std::filesystem::remove(file);
        EXPECT_FALSE(readCategory(store.category, sample).damaged) << store.fileId << " is missing";
        writeFile(file, original);
    }
}
