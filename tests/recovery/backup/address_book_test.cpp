#include "recovery/backup/readers/address_book.h"
#include "tests/recovery/backup/fixture/backup_fixture.h"
#include "tests/recovery/backup/fixture/phone_tables.h"

#include <gtest/gtest.h>

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

Values pairs(const std::vector<LabeledValue> &values)
{
    Values result;
    for (const LabeledValue &value : values)
        result.emplace_back(value.label, value.value);
    return result;
}

std::vector<std::string> names(const std::vector<ContactRecord> &contacts)
{
    std::vector<std::string> result;
    for (const ContactRecord &contact : contacts)
        result.push_back(contact.name);
    return result;
}

constexpr const char *contactRows =
    "INSERT INTO ABPerson (ROWID, First, Last) VALUES (1, '三', '张'), (2, 'Ann', NULL), (3, '四', '李'),"
    "(4, '明', '阿');"
    // A gap in the label ROWIDs: labels are found by ROWID, not by position.
    "INSERT INTO ABMultiValueLabel (ROWID, value) VALUES (1, '_$!<Mobile>!$_'), (3, '_$!<Home>!$_');"
    "INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES"
    "(10, 1, 3, 1, 3, '222'), (11, 1, 3, 0, 1, '111'), (12, 1, 4, 0, NULL, 'z@example.com'),"
    "(13, 1, 22, 0, 7, 'http://example.com'), (14, 3, 5, 0, 3, NULL), (15, 2, 3, 0, 1, '999');";

} // namespace

TEST(AddressBook, ReadsLiveContactsWithTheirValuesSortedByName)
{
    BackupFixture backup;
    backup.addDatabase(homeDomain, addressBookPath,
                       std::string(addressBookTables) + contactRows +
                           "INSERT INTO ABMultiValueEntryKey (ROWID, value) VALUES (1, 'Street'), (2, 'ZIP'), "
                           "(3, 'City'), (4, 'CountryCode'), (5, 'State'), (6, 'Country'), (7, 'SubLocality');"
                           "INSERT INTO ABMultiValueEntry VALUES (14, 1, '1 路'), (14, 2, '100000'), (14, 3, '北京'),"
                           "(14, 4, 'cn'), (14, 6, '中国'), (14, 7, '朝阳')");
    backup.addDatabase(homeDomain, addressBookImagesPath,
                       std::string(addressBookImageTables) +
                           "INSERT INTO ABThumbnailImage VALUES (1, 3, 0, 0, x'89504e47'), (2, 3, 5, 0, x'00'), "
                           "(3, 1, 5, 0, x'01')");

    const AddressBook book(backup.folder().c_str(), false);
    EXPECT_EQ(book.status(), 0);
    EXPECT_EQ(book.existingCount(), 4);
    EXPECT_EQ(book.deletedCount(), 0);
    const std::vector<ContactRecord> &contacts = book.records();
    // Chinese order: by the names' readings, then the Latin ones.
    EXPECT_EQ(names(contacts), (std::vector<std::string>{"明阿", "三张", "四李", "Ann-"}));
    // The same order through the keys the reader computed and through the names alone.
    const auto withoutKey = [](ContactRecord contact) {
        contact.nameKey.reset();
        return contact;
    };
    for (size_t i = 0; i + 1 < contacts.size(); ++i) {
        EXPECT_TRUE(contacts[i].nameKey) << i;
        for (const auto &[a, b] : {std::pair{contacts[i], contacts[i + 1]},
                                   std::pair{withoutKey(contacts[i]), withoutKey(contacts[i + 1])}}) {
            EXPECT_TRUE(AddressBook::compareContacts(a, b)) << i;
            EXPECT_FALSE(AddressBook::compareContacts(b, a)) << i;
        }
    }
    const ContactRecord &zhang = contacts[1];
    EXPECT_EQ(pairs(zhang.phones), (Values{{"_$!<Mobile>!$_", "111"}, {"_$!<Home>!$_", "222"}}));
    EXPECT_EQ(pairs(zhang.emails), (Values{{"other", "z@example.com"}}));
    EXPECT_EQ(pairs(zhang.urls), (Values{{"other", "http://example.com"}}));
    EXPECT_EQ(zhang.thumbnail, "-");
    const ContactRecord &li = contacts[2];
    EXPECT_EQ(pairs(li.addresses), (Values{{"_$!<Home>!$_", "1 路,朝阳,北京,100000,中国"}}));
    EXPECT_EQ(li.thumbnail, std::string("\x89PNG"));
}

TEST(AddressBook, GuessesAddressPartsWhereTheKeysHaveNoNames)
{
    const std::string tables = std::string(addressBookTables) + contactRows;
    const std::string sevenParts = "INSERT INTO ABMultiValueEntry VALUES (14, 1, 'street'), (14, 2, 'city'), "
                                   "(14, 3, 'state'), (14, 4, 'x'), (14, 5, 'zip'), (14, 8, 'country'), "
                                   "(14, 9, 'sub');";
    const std::string keyOne = "INSERT INTO ABMultiValueEntry VALUES (14, 1, 'a'), (14, 2, 'b'), (14, 3, 'c'), "
                               "(14, 4, 'd'), (14, 6, 'e');";
    const struct {
        std::string entries;
        bool newSchema;
        std::string address;
    } cases[] = {
        {sevenParts, false, "street,country,state,sub,zip,city"},
        {sevenParts, true, "state,sub,zip,country,x"},
        {keyOne, true, "a,e,d,b,c"},
        {keyOne, false, "b,d,e,a,c"},
    };
    for (const auto &example : cases) {
        BackupFixture backup;
        backup.addDatabase(homeDomain, addressBookPath, tables + "DROP TABLE ABMultiValueEntryKey;" + example.entries);
        const AddressBook book(backup.folder().c_str(), example.newSchema);
        ASSERT_EQ(book.recordCount(), 4);
        EXPECT_EQ(pairs(book.records()[2].addresses), (Values{{"_$!<Home>!$_", example.address}}))
            << example.entries << example.newSchema;
    }
}

TEST(AddressBook, TurnsCarvedRowsIntoDeletedContacts)
{
    const std::vector<CarvedContactRow> carved = {
        {"Wang", "Wu", "13812345678 138 +8613812345678 "},
        {"Wang", "Wu", "13900000000"},
        {"Zhao", "", "+86 abc 12"},
        {"Live", "One", "10086"},
        {"Stale", "", "5550001"},
        {"", "", "4001234567"},
    };
    const std::vector<CarvedContactRow> live = {{"Live", "One", "10086"}, {"Stale", "", "5550002"}};
    const std::vector<ContactRecord> deleted = AddressBook::deletedContacts(carved, live);
    EXPECT_EQ(names(deleted), (std::vector<std::string>{"", "Stale", "WangWu"}));
    for (const ContactRecord &contact : deleted) {
        EXPECT_TRUE(contact.deleted);
        EXPECT_EQ(contact.thumbnail, "-");
    }
    EXPECT_EQ(pairs(deleted[2].phones), (Values{{"Other>", "13812345678"}}));
    EXPECT_EQ(pairs(deleted[1].phones), (Values{{"Other>", "5550001"}}));
}

TEST(AddressBook, TakesNoCarvedRowHoldingAControlByteForAContact)
{
    // Later bytes written over a copy of a row leave bytes below 0x20 in its name or number.
    const std::vector<CarvedContactRow> carved = {
        {"Kept", "", "13812345678"},
        {"Over", "written", std::string("1391\x01\x02\x03\x04", 8)},
        {std::string("Ma\x1f", 3), "", "13700000000"},
        {"Tab", std::string("\t", 1), "13600000000"},
    };
    EXPECT_EQ(names(AddressBook::deletedContacts(carved, {})), std::vector<std::string>{"Kept"});
}

TEST(AddressBook, TakesNoDamagedCopyOfALiveContactForADeletedOne)
{
    // Numbers typed on a Chinese keyboard come in full-width digits, three bytes each.
    const std::string phone = "13812345678 １３８１２３４５６７８";
    const std::string staleCopy = "五王五 王" + phone;
    const std::string book = "PRAGMA secure_delete=OFF;" + std::string(addressBookTables) +
                             "INSERT INTO ABPerson (ROWID, First, Last) VALUES (1, '五', '王');"
                             "INSERT INTO ABMultiValue (UID, record_id, property, identifier, label, value) VALUES "
                             "(1, 1, 3, 0, NULL, '13812345678');"
                             // An older copy of the live row and a contact that was really deleted go to the free
                             // space; the live row, with a note more, is too large to be written over them.
                             "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c15DisplayName, "
                             "c16Phone) VALUES (2, '五', '王', '五 王', '" +
                             phone + "'), (3, '六', '赵', '六 赵', '１３９００００００００ 13900000000');" +
                             "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c9Note, "
                             "c15DisplayName, c16Phone) VALUES (1, '五', '王', 'friend', '五 王', '" +
                             phone + "');DELETE FROM ABPersonFullTextSearch_content WHERE docid IN (2, 3);";
    // A byte that the file reused cuts one character of the older copy in two.
    const struct {
        const char *field;
        size_t offset;
    } cuts[] = {{"first name", 1}, {"phone", staleCopy.size() - phone.size() + 13}};
    for (const auto &cut : cuts) {
        BackupFixture backup;
        const std::string path = backup.addDatabase(homeDomain, addressBookPath, book);
        std::string content = readFile(path);
        const size_t copy = content.find(staleCopy);
        ASSERT_NE(copy, std::string::npos);
        ASSERT_EQ(content.find(staleCopy, copy + 1), std::string::npos);
        content[copy + cut.offset] = ',';
        writeFile(path, content);

        const AddressBook reader(backup.folder().c_str(), false);
        EXPECT_EQ(reader.existingCount(), 1) << cut.field;
        EXPECT_EQ(reader.deletedCount(), 1) << cut.field;
        std::vector<std::string> deleted;
        for (const ContactRecord &contact : reader.records())
            if (contact.deleted)
                deleted.push_back(contact.name);
        EXPECT_EQ(deleted, std::vector<std::string>{"六赵"}) << cut.field;
    }
}

TEST(AddressBook, ReadsTheRealAddressBook)
{
    SKIP_WITHOUT_SHARED_DATA();
    BackupFixture backup;
    writeFile(backup.storedPath(homeDomain, addressBookPath),
              readFile(sharedData("address-book/AddressBook.sqlitedb")));
    writeFile(backup.storedPath(homeDomain, addressBookImagesPath),
              readFile(sharedData("address-book/AddressBookImages.sqlitedb")));

    const AddressBook book(backup.folder().c_str(), false);
    EXPECT_EQ(book.status(), 0);
    ASSERT_EQ(book.existingCount(), 9);
    int pictures = 0;
    std::vector<std::string> addresses;
    for (const ContactRecord &contact : book.records()) {
        pictures += contact.thumbnail != "-" ? 1 : 0;
        for (const LabeledValue &address : contact.addresses)
            addresses.push_back(address.value);
    }
    EXPECT_EQ(pictures, 2);
    EXPECT_EQ(addresses, (std::vector<std::string>{"One Apple Park Way,Cupertino,CA,95014,United States"}));
}

// The real store of contact pictures with its schema page lost past the file's header: its pictures' table is found by
// the shape of its rows. With that table's own pages lost too, the rows of its full-size pictures, which begin like a
// newer version of it, are no pictures of it.
TEST(AddressBook, ReadsTheRealPicturesWhoseSchemaPageIsLostAndTakesNoOtherTableForThem)
{
    SKIP_WITHOUT_SHARED_DATA();
    constexpr std::int64_t pageSize = 8192;
    // The pictures' table: its root and its three leaves.
    const std::int64_t picturePages[] = {5, 46, 47, 59};
    for (const bool picturesLost : {false, true}) {
        BackupFixture backup;
        writeFile(backup.storedPath(homeDomain, addressBookPath),
                  readFile(sharedData("address-book/AddressBook.sqlitedb")));
        std::string images = readFile(sharedData("address-book/AddressBookImages.sqlitedb"));
        images.replace(100, pageSize - 100, std::string(pageSize - 100, '\xa5'));
        for (const std::int64_t page : picturePages)
            if (picturesLost)
                images.replace(static_cast<size_t>((page - 1) * pageSize), pageSize, std::string(pageSize, '\xa5'));
        writeFile(backup.storedPath(homeDomain, addressBookImagesPath), images);
        const AddressBook book(backup.folder().c_str(), false);
        EXPECT_EQ(book.existingCount(), 9) << picturesLost;
        std::vector<size_t> pictures;
        for (const ContactRecord &contact : book.records())
            if (contact.thumbnail != "-")
                pictures.push_back(contact.thumbnail.size());
        std::ranges::sort(pictures);
        EXPECT_EQ(pictures, picturesLost ? std::vector<size_t>{} : (std::vector<size_t>{61221, 92789})) << picturesLost;
    }
}
