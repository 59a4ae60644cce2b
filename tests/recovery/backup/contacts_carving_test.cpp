#include "recovery/backup/contacts_carving.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"

#include <gtest/gtest.h>

#include <filesystem>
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

std::string addressBook(bool (*isDeleted)(int))
{
    std::string sql =
        "CREATE VIRTUAL TABLE ABPersonFullTextSearch USING fts4(" + std::string(fullTextColumns) + "); BEGIN;";
    for (int i = 0; i < contactCount; ++i) {
        const auto [first, last, phone] = contact(i);
        sql += "INSERT INTO ABPersonFullTextSearch(docid, First, Last, DisplayName, Phone) VALUES(" +
               std::to_string(i + 1) + ",'" + first + "','" + last + "','" + first + " " + last + "','" + phone + "');";
    }
    sql += "COMMIT; BEGIN;";
    for (int i = 0; i < contactCount; ++i) {
        if (isDeleted(i))
            sql += "DELETE FROM ABPersonFullTextSearch WHERE docid = " + std::to_string(i + 1) + ";";
    }
    return sql + "COMMIT;";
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
        // A deleted row is still whole when its fields lie in the file as a record stores them.
        const std::string content = readFile(path);
        std::set<Row> whole;
        for (const Row &row : deleted) {
            const auto &[first, last, phone] = row;
            if (content.find(first + last + first + " " + last + phone) != std::string::npos)
                whole.insert(row);
        }

        std::set<Row> found;
        for (const CarvedContactRow &row : recoverDeletedContacts(path)) {
            const Row carved{row.first, row.last, row.phone};
            if (deleted.count(carved)) {
                found.insert(carved);
            } else if (!live.count(carved)) {
                // Where the file reused a few bytes of a record, its phone text can be damaged, never its names.
                EXPECT_TRUE(names.count({row.first, row.last})) << c.name << ": junk row " << row.first;
            }
        }
        EXPECT_GE(found.size() * 100, whole.size() * 95) << c.name << ": " << found.size() << " of " << whole.size();
        EXPECT_GE(whole.size() * 2, deleted.size()) << c.name;
        EXPECT_EQ(folderContents(folder.path()), before) << c.name;
    }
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
