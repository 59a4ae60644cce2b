#include "recovery/backup/contacts_carving.h"
#include "recovery/backup/readers/address_book.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <tuple>

namespace {

constexpr int contactCount = 2000;

// The address book's full-text table names its content columns c0First, c1Last ... from these.
constexpr const char *fullTextColumns =
    "First, Last, Middle, FirstPhonetic, MiddlePhonetic, LastPhonetic, Organization, OrganizationPhonetic, "
    "Department, Note, Birthday, JobTitle, Nickname, Prefix, Suffix, DisplayName, Phone, Email, Address, "
    "SocialProfile, URL, RelatedNames, IM, Date, SupplementalCompositeNameTerms";

using Row = std::tuple<std::string, std::string, std::string>;

Row contact(int i)
{
    const std::string number = std::to_string(13800000000LL + i * 7919LL);
    return {"名" + std::to_string(i), "Zhang", number + " " + number.substr(0, 3) + " +86" + number};
}

/// A contact whose name and number lengths differ from its neighbours': names from one character to past the length
/// at which a serial type takes two bytes, in Latin letters or Chinese, last names also empty, and numbers from a
/// bare code to a long list, so that the freed cells have sizes of every kind.
Row variedContact(int i)
{
    static const std::string hanzi[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴", "徐", "孙"};
    const auto text = [&](int length, bool chinese) {
        std::string out;
        for (int k = 0; k < length; ++k)
            out += chinese ? hanzi[(i + k) % 12] : std::string(1, static_cast<char>('a' + (i * 5 + k) % 26));
        return out;
    };
    const bool chinese = i % 3 == 0;
    std::string first = text(chinese ? 1 + (i * 13) % 30 : 1 + (i * 13) % 90, chinese);
    std::string last = text((i * 7) % 25, !chinese);
    std::string phone = std::to_string(100000 + i);
    for (int k = 0; k < (i * 11) % 60; ++k)
        phone += k % 12 == 11 ? ' ' : static_cast<char>('0' + (i + k) % 10);
    return {first, last, phone};
}

std::string addressBook(const std::function<bool(int)> &isDeleted, int count = contactCount,
                        Row (*contactOf)(int) = contact)
{
    std::string sql =
        "CREATE VIRTUAL TABLE ABPersonFullTextSearch USING fts4(" + std::string(fullTextColumns) + "); BEGIN;";
    for (int i = 0; i < count; ++i) {
        const auto [first, last, phone] = contactOf(i);
        sql += "INSERT INTO ABPersonFullTextSearch(docid, First, Last, DisplayName, Phone) VALUES(" +
               std::to_string(i + 1) + ",'" + first + "','" + last + "','" + first + " " + last + "','" + phone + "');";
    }
    sql += "COMMIT; BEGIN;";
    for (int i = 0; i < count; ++i) {
        if (isDeleted(i))
            sql += "DELETE FROM ABPersonFullTextSearch WHERE docid = " + std::to_string(i + 1) + ";";
    }
    return sql + "COMMIT;";
}

/// The deleted rows still whole in the file: their fields lie in it as a record stores them.
std::set<Row> wholeRows(const std::string &path, const std::set<Row> &deleted)
{
    const std::string content = readFile(path);
    std::set<Row> whole;
    for (const Row &row : deleted) {
        const auto &[first, last, phone] = row;
        if (content.find(first + last + first + " " + last + phone) != std::string::npos)
            whole.insert(row);
    }
    return whole;
}

/// One line of the carving figures, for the record of what the carver brings back.
void printFigures(const std::string &label, size_t found, size_t whole, size_t deleted, size_t carved)
{
    std::printf("%s: %zu of %zu whole rows back (%zu deleted), %zu rows carved\n", label.c_str(), found, whole, deleted,
                carved);
}

} // namespace

TEST(ContactsCarving, BringsBackDeletedContactsStillWholeInTheFile)
{
    struct Case {
        const char *name;
        bool (*isDeleted)(int);
    };
    const Case cases[] = {
        {"none deleted", [](int) { return false; }},
        {"a scattered tenth", [](int i) { return i % 10 == 7; }},
        {"a block of 700", [](int i) { return i >= 600 && i < 1300; }},
        {"all deleted", [](int) { return true; }},
    };
    for (const Case &c : cases) {
        TempFolder folder;
        const std::string path = folder.path("31/31bb7ba8914766d4ba40d6dfb6113c8b614be442");
        std::filesystem::create_directories(folder.path("31"));
        execute(path, addressBook(c.isDeleted));
        const auto before = folderContents(folder.path());

        std::set<Row> deleted, live;
        std::set<std::pair<std::string, std::string>> names;
        for (int i = 0; i < contactCount; ++i) {
            const Row row = contact(i);
            (c.isDeleted(i) ? deleted : live).insert(row);
            names.insert({std::get<0>(row), std::get<1>(row)});
        }
        const std::set<Row> whole = wholeRows(path, deleted);

        std::set<Row> found;
        const std::vector<CarvedContactRow> carved = recoverDeletedContacts(path);
        for (const CarvedContactRow &row : carved) {
            const Row carvedRow{row.first, row.last, row.phone};
            if (deleted.count(carvedRow)) {
                found.insert(carvedRow);
            } else if (!live.count(carvedRow)) {
                // Where the file reused a few bytes of a record, its phone text can be damaged, never its names.
                EXPECT_TRUE(names.count({row.first, row.last})) << c.name << ": junk row " << row.first;
            }
        }
        EXPECT_GE(found.size() * 100, whole.size() * 95) << c.name << ": " << found.size() << " of " << whole.size();
        EXPECT_GE(whole.size() * 2, deleted.size()) << c.name;
        printFigures(c.name, found.size(), whole.size(), deleted.size(), carved.size());
        EXPECT_EQ(folderContents(folder.path()), before) << c.name;
    }
}

// SQLite refuses a file whose header's text or payload fractions are damaged; its pages tell the table's columns still.
TEST(ContactsCarving, BringsBackTheSameDeletedContactsBehindADamagedFileHeader)
{
    TempFolder folder;
    const std::string path = folder.path("book.db");
    execute(path, addressBook([](int i) { return i % 10 == 7; }));
    const auto rowsOf = [](const std::vector<CarvedContactRow> &carved) {
        std::set<Row> rows;
        for (const CarvedContactRow &row : carved)
            rows.insert({row.first, row.last, row.phone});
        return rows;
    };
    const std::set<Row> intact = rowsOf(recoverDeletedContacts(path));
    ASSERT_GT(intact.size(), 100u);
    const std::string bytes = readFile(path);
    for (const auto &[offset, damage] :
         {std::pair<size_t, std::string>{0, std::string(16, '\0')}, {21, "\x7f\x7f\x7f"}}) {
        std::string copy = bytes;
        copy.replace(offset, damage.size(), damage);
        writeFile(path, copy);
        EXPECT_EQ(rowsOf(recoverDeletedContacts(path)), intact) << "damage at byte " << offset;
    }
}

TEST(ContactsCarving, BringsBackDeletedContactsOfEveryLengthFromBooksLargeAndSmall)
{
    struct Pattern {
        const char *name;
        bool (*isDeleted)(int index, int count);
    };
    const Pattern patterns[] = {
        {"scattered", [](int i, int) { return i % 3 == 1; }},
        {"in blocks", [](int i, int n) { return (i >= n / 5 && i < n / 5 + n / 4) || i >= n - n / 5; }},
        {"all", [](int, int) { return true; }},
    };
    for (const int count : {10, 20, 50, 200, 2000}) {
        for (const Pattern &pattern : patterns) {
            const std::string label = std::to_string(count) + " contacts, deleted " + pattern.name;
            const auto isDeleted = [&](int i) { return pattern.isDeleted(i, count); };
            TempFolder folder;
            const std::string path = folder.path("address_book.db");
            execute(path, addressBook(isDeleted, count, variedContact));

            std::set<Row> deleted, live;
            for (int i = 0; i < count; ++i)
                (isDeleted(i) ? deleted : live).insert(variedContact(i));
            const std::set<Row> whole = wholeRows(path, deleted);

            const std::vector<CarvedContactRow> carved = recoverDeletedContacts(path);
            std::set<Row> found;
            for (const CarvedContactRow &row : carved) {
                const Row carvedRow{row.first, row.last, row.phone};
                if (deleted.count(carvedRow))
                    found.insert(carvedRow);
                else
                    EXPECT_TRUE(live.count(carvedRow))
                        << label << ": junk row " << row.first << "|" << row.last << "|" << row.phone;
            }
            EXPECT_GE(found.size() * 100, whole.size() * 95) << label << ": " << found.size() << " of " << whole.size();
            // Copies of live rows that the file left behind are no deleted contacts.
            std::vector<CarvedContactRow> liveRows;
            std::set<std::string> deletedNames;
            for (const auto &[first, last, phone] : live)
                liveRows.push_back({first, last, phone});
            for (const auto &[first, last, phone] : deleted)
                deletedNames.insert(first + last);
            for (const ContactRecord &contact : AddressBook::deletedContacts(carved, liveRows))
                EXPECT_TRUE(deletedNames.count(contact.name)) << label << ": " << contact.name << " called deleted";
            printFigures(label, found.size(), whole.size(), deleted.size(), carved.size());
        }
    }
}

TEST(ContactsCarving, ReadsNoRecordFromTheMiddleOfAnother)
{
    // When the table outgrows its first page, its rows move to new pages and the first keeps only the references to
    // them, written over the end of its oldest row. That row's first serial type takes two bytes (a name of 66
    // letters): read from its second byte, it would give a shorter record that fits before the references.
    const auto longContact = [](int i) -> Row {
        const auto [first, last, phone] = contact(i);
        return {i == 0 ? std::string(66, 'q') : first, last, phone};
    };
    constexpr int bookSize = 50;
    TempFolder folder;
    const std::string path = folder.path("address_book.db");
    execute(path, addressBook([](int) { return false; }, bookSize, longContact));

    std::set<Row> live;
    for (int i = 0; i < bookSize; ++i)
        live.insert(longContact(i));
    const std::vector<CarvedContactRow> carved = recoverDeletedContacts(path);
    for (const CarvedContactRow &row : carved)
        EXPECT_TRUE(live.count({row.first, row.last, row.phone})) << "junk row " << row.first << "|" << row.last;
}

TEST(ContactsCarving, GivesNothingForWhatIsNoAddressBook)
{
    TempFolder folder;
    EXPECT_TRUE(recoverDeletedContacts(folder.path("missing")).empty());
    EXPECT_TRUE(recoverDeletedContacts(folder.write("garbage", std::string(4096, 'x'))).empty());
    const std::string other = folder.path("other.db");
    execute(other, "CREATE TABLE t(a); INSERT INTO t VALUES('gone'); DELETE FROM t;");
    EXPECT_TRUE(recoverDeletedContacts(other).empty());
}

TEST(ContactsCarving, GivesNamesAndPhoneAsWideTextsThreeARow)
{
    TempFolder folder;
    const std::string path = folder.path("address_book.db");
    execute(path, addressBook([](int i) { return i % 100 == 3; }));

    const std::vector<std::wstring> texts = carveContactNameTable(path);
    ASSERT_FALSE(texts.empty());
    ASSERT_EQ(texts.size() % 3, 0u);
    std::set<std::wstring> deletedFirstNames;
    for (int i = 3; i < contactCount; i += 100)
        deletedFirstNames.insert(L"名" + std::to_wstring(i));
    size_t named = 0;
    for (size_t row = 0; row < texts.size(); row += 3) {
        if (!deletedFirstNames.count(texts[row]))
            continue;
        ++named;
        EXPECT_EQ(texts[row + 1], L"Zhang");
    }
    EXPECT_GE(named * 100, deletedFirstNames.size() * 90);
}
