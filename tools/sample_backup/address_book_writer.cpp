#include "tools/sample_backup/address_book_writer.h"

#include "tools/sample_backup/address_book_schema.h"
#include "tools/sample_backup/backup_writer.h"
#include "tools/sample_backup/media_files.h"
#include "tools/sample_backup/property_lists.h"
#include "tools/sample_backup/sample_database.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

namespace {

constexpr std::string_view domain = "HomeDomain";
constexpr std::string_view addressBookPath = "Library/AddressBook/AddressBook.sqlitedb";
constexpr std::string_view imagesPath = "Library/AddressBook/AddressBookImages.sqlitedb";

constexpr const char *imagesSchema = R"sql(
CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key));
CREATE TABLE ABThumbnailImage (ROWID INTEGER PRIMARY KEY, record_id INTEGER, format INTEGER, derived_from_format INTEGER, data BLOB);
CREATE TABLE ABFullSizeImage (ROWID INTEGER PRIMARY KEY, record_id INTEGER, crop_x INTEGER, crop_y INTEGER, crop_width INTEGER, data BLOB);
CREATE UNIQUE INDEX ABImageRecordIDFormatIndex ON ABThumbnailImage(record_id, format);
CREATE UNIQUE INDEX ABFullSizeImageRecordIDIndex ON ABFullSizeImage(record_id);
)sql";

enum Property { phoneProperty = 3, emailProperty = 4, addressProperty = 5, urlProperty = 22 };

// The label table as a phone fills it. One label was used once and removed again, so that the ROWIDs have a gap.
struct Label {
    int rowId;
    const char *text;
};
constexpr std::array<Label, 8> labels = {{{1, "_$!<Mobile>!$_"},
                                          {2, "_$!<Home>!$_"},
                                          {3, "_$!<Main>!$_"},
                                          {4, "_$!<Work>!$_"},
                                          {5, "_$!<HomePage>!$_"},
                                          {6, "iPhone"},
                                          {7, "旧号码"},
                                          {8, "微信"}}};
constexpr int mobileLabel = 1, homeLabel = 2, mainLabel = 3, workLabel = 4, homePageLabel = 5, iPhoneLabel = 6,
              removedLabel = 7, chatLabel = 8;
constexpr int noLabel = 0;

const char *labelText(int rowId)
{
    return rowId == noLabel ? "other" : labels[static_cast<std::size_t>(rowId - 1)].text;
}

// The keys of an address's parts, by the ROWID of their names, in the order of a real file.
constexpr std::array<const char *, 7> entryKeys = {"Street", "ZIP",     "City",       "CountryCode",
                                                   "State",  "Country", "SubLocality"};
enum EntryKey { streetKey = 1, zipKey, cityKey, countryCodeKey, stateKey, countryKey, subLocalityKey };

// The thumbnail the phone shows in lists, and the larger one it derives it from.
constexpr int thumbnailFormat = 0;
constexpr int largeThumbnailFormat = 5;

struct AddressPart {
    int key;
    std::string SamplePostalAddress::*part;
};
// The order in which the address book shows the parts.
constexpr std::array<AddressPart, 6> shownParts = {{{streetKey, &SamplePostalAddress::street},
                                                    {subLocalityKey, &SamplePostalAddress::subLocality},
                                                    {cityKey, &SamplePostalAddress::city},
                                                    {stateKey, &SamplePostalAddress::state},
                                                    {zipKey, &SamplePostalAddress::zip},
                                                    {countryKey, &SamplePostalAddress::country}}};

std::string shownAddress(const SamplePostalAddress &address)
{
    std::string text;
    for (const AddressPart &part : shownParts) {
        const std::string &value = address.*part.part;
        if (value.empty())
            continue;
        if (!text.empty())
            text += ",";
        text += value;
    }
    return text;
}

std::string searchText(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words)
        text += word + " ";
    return text;
}

std::string addressSearchText(const std::vector<SamplePostalAddress> &addresses)
{
    std::vector<std::string> words;
    for (const SamplePostalAddress &address : addresses)
        for (const std::string *part : {&address.street, &address.zip, &address.state, &address.country,
                                        &address.countryCode, &address.subLocality, &address.city})
            if (!part->empty())
                words.push_back(*part);
    return searchText(words);
}

std::optional<std::string> nonEmpty(std::string text)
{
    return text.empty() ? std::nullopt : std::optional(std::move(text));
}

// A GUID-like text that depends on the kind of row and its number alone.
std::string guid(char kind, std::int64_t number)
{
    char text[40];
    std::snprintf(text, sizeof text, "%c%07llX-5A1B-4C2D-8E3F-%012llX", kind, static_cast<unsigned long long>(number),
                  static_cast<unsigned long long>(number * 2654435761u));
    return text;
}

/// What a carver can show of a full-text phone text: its digit-led words of more than three characters.
std::vector<SampleLabeledValue> carvablePhones(const std::string &searchPhones)
{
    std::vector<SampleLabeledValue> phones;
    std::size_t start = 0;
    while (start < searchPhones.size()) {
        std::size_t end = searchPhones.find(' ', start);
        if (end == std::string::npos)
            end = searchPhones.size();
        const std::string word = searchPhones.substr(start, end - start);
        if (word.size() > 3 && word[0] >= '0' && word[0] <= '9')
            phones.push_back({"Other>", word});
        start = end + 1;
    }
    return phones;
}

int phoneLabel(std::size_t personIndex, std::size_t phoneIndex)
{
    if (personIndex == 1)
        return mainLabel;
    if (personIndex == 4)
        return noLabel;
    if (phoneIndex > 0)
        return personIndex % 2 ? chatLabel : workLabel;
    return personIndex % 13 == 6 ? iPhoneLabel : mobileLabel;
}

class AddressBookFill
{
public:
    AddressBookFill(SampleDatabase &book, SampleDatabase &images)
        : m_person(book, "INSERT INTO ABPerson (First, Last, Organization, Kind, CreationDate, ModificationDate, "
                         "StoreID, DisplayName, guid, FirstSort, LastSort) VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?)"),
          m_value(book, "INSERT INTO ABMultiValue (record_id, property, identifier, label, value, guid) "
                        "VALUES (?, ?, ?, ?, ?, ?)"),
          m_entry(book, "INSERT INTO ABMultiValueEntry (parent_id, key, value) VALUES (?, ?, ?)"),
          m_lastFour(book, "INSERT INTO ABPhoneLastFour (multivalue_id, value) VALUES (?, ?)"),
          m_search(book, "INSERT INTO ABPersonFullTextSearch (docid, First, Last, Organization, DisplayName, Phone, "
                         "Email, Address, URL) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          m_thumbnail(images, "INSERT INTO ABThumbnailImage (record_id, format, derived_from_format, data) "
                              "VALUES (?, ?, ?, ?)"),
          m_fullSize(images, "INSERT INTO ABFullSizeImage (record_id, crop_x, crop_y, crop_width, data) "
                             "VALUES (?, 0, 0, 96, ?)")
    {
    }

    /// Adds one person and returns the contact that the address book shows for it, while it is live.
    SampleContact add(const SamplePerson &person, std::size_t index)
    {
        const std::int64_t created = sampleBackupTime - 86400 * 900 + static_cast<std::int64_t>(index) * 3600;
        const std::int64_t rowId =
            m_person.run({person.first, person.last, person.organization, person.organization && !person.first ? 1 : 0,
                          created, created + 600, nullptr, guid('P', static_cast<std::int64_t>(index)),
                          person.first ? person.first : person.organization, person.last});

        SampleContact contact;
        contact.name = contactName(person);
        contact.thumbnail = "-";
        std::string searchPhones;
        int identifier = 0;
        for (std::size_t i = 0; i < person.phones.size(); ++i) {
            const int label = phoneLabel(index, i);
            const std::int64_t uid = addValue(rowId, phoneProperty, identifier++, label, person.phones[i].shown);
            m_lastFour.run({uid, person.phones[i].digits.substr(person.phones[i].digits.size() - 4)});
            contact.phones.push_back({labelText(label), person.phones[i].shown});
            searchPhones += person.phones[i].searchForms;
        }
        for (std::size_t i = 0; i < person.emails.size(); ++i) {
            const int label = index == 2 ? noLabel : (i == 0 ? homeLabel : workLabel);
            addValue(rowId, emailProperty, identifier++, label, person.emails[i]);
            contact.emails.push_back({labelText(label), person.emails[i]});
        }
        for (const std::string &url : person.urls) {
            addValue(rowId, urlProperty, identifier++, homePageLabel, url);
            contact.urls.push_back({labelText(homePageLabel), url});
        }
        for (std::size_t i = 0; i < person.addresses.size(); ++i) {
            const int label = i == 0 ? homeLabel : workLabel;
            const std::int64_t uid = addValue(rowId, addressProperty, identifier++, label, std::nullopt);
            addAddressParts(uid, person.addresses[i]);
            contact.addresses.push_back({labelText(label), shownAddress(person.addresses[i])});
        }
        m_search.run({rowId, person.first, person.last, person.organization, nullptr, nonEmpty(searchPhones),
                      nonEmpty(searchText(person.emails)), nonEmpty(addressSearchText(person.addresses)),
                      nonEmpty(searchText(person.urls))});
        if (person.hasPicture)
            contact.thumbnail = addPicture(rowId, static_cast<std::uint32_t>(index));
        contact.searchPhones = searchPhones;
        m_rowIds.push_back(rowId);
        return contact;
    }

    [[nodiscard]] std::int64_t rowIdOf(std::size_t index) const { return m_rowIds[index]; }

private:
    std::int64_t addValue(std::int64_t rowId, int property, int identifier, int label,
                          const std::optional<std::string> &value)
    {
        ++m_values;
        return m_value.run({rowId, property, identifier, label == noLabel ? SqlValue(nullptr) : SqlValue(label), value,
                            guid('V', m_values)});
    }

    void addAddressParts(std::int64_t uid, const SamplePostalAddress &address)
    {
        const std::array<std::pair<int, const std::string *>, 7> parts = {{{streetKey, &address.street},
                                                                           {zipKey, &address.zip},
                                                                           {cityKey, &address.city},
                                                                           {countryCodeKey, &address.countryCode},
                                                                           {stateKey, &address.state},
                                                                           {countryKey, &address.country},
                                                                           {subLocalityKey, &address.subLocality}}};
        for (const auto &[key, value] : parts)
            if (!value->empty())
                m_entry.run({uid, key, *value});
    }

    std::string addPicture(std::int64_t rowId, std::uint32_t variant)
    {
        const std::string thumbnail = samplePicture(variant, 40, 40);
        m_thumbnail.run({rowId, thumbnailFormat, largeThumbnailFormat, SqlBlob{thumbnail}});
        m_thumbnail.run({rowId, largeThumbnailFormat, nullptr, SqlBlob{samplePicture(variant, 96, 96)}});
        m_fullSize.run({rowId, SqlBlob{samplePicture(variant, 160, 160)}});
        return thumbnail;
    }

    SampleStatement m_person, m_value, m_entry, m_lastFour, m_search, m_thumbnail, m_fullSize;
    std::int64_t m_values = 0;
    std::vector<std::int64_t> m_rowIds;
};

void writeFixedRows(SampleDatabase &book, SampleDatabase &images)
{
    book.execute("INSERT INTO _SqliteDatabaseProperties VALUES ('_ClientVersion', '83'), "
                 "('_UniqueIdentifier', '3C1B7E52-9D4A-4F08-B6E1-2A7D5C9F0E13'), ('PersonLinkerVersion', '9'), "
                 "('SortingCacheLanguage', 'zh-Hans-CN');"
                 "INSERT INTO ABStore (ROWID, Name, Type, StoreInternalIdentifier, Enabled, guid) "
                 "VALUES (0, NULL, 0, 'local', 1, '719047B4-6304-43E1-959C-3873A9C71B55')");
    images.execute("INSERT INTO _SqliteDatabaseProperties VALUES ('_ClientVersion', '83')");
    SampleStatement label(book, "INSERT INTO ABMultiValueLabel (ROWID, value) VALUES (?, ?)");
    for (const Label &entry : labels)
        label.run({entry.rowId, entry.text});
    book.execute("DELETE FROM ABMultiValueLabel WHERE ROWID = " + std::to_string(removedLabel));
    SampleStatement key(book, "INSERT INTO ABMultiValueEntryKey (value) VALUES (?)");
    for (const char *name : entryKeys)
        key.run({name});
}

void deletePeople(SampleDatabase &book, SampleDatabase &images, const std::vector<std::int64_t> &rowIds)
{
    SampleStatement search(book, "DELETE FROM ABPersonFullTextSearch WHERE docid = ?");
    SampleStatement entries(book, "DELETE FROM ABMultiValueEntry WHERE parent_id IN "
                                  "(SELECT UID FROM ABMultiValue WHERE record_id = ?)");
    SampleStatement lastFour(book, "DELETE FROM ABPhoneLastFour WHERE multivalue_id IN "
                                   "(SELECT UID FROM ABMultiValue WHERE record_id = ?)");
    SampleStatement values(book, "DELETE FROM ABMultiValue WHERE record_id = ?");
    SampleStatement person(book, "DELETE FROM ABPerson WHERE ROWID = ?");
    SampleStatement thumbnails(images, "DELETE FROM ABThumbnailImage WHERE record_id = ?");
    SampleStatement fullSize(images, "DELETE FROM ABFullSizeImage WHERE record_id = ?");
    book.inTransaction([&] {
        images.inTransaction([&] {
            for (std::int64_t rowId : rowIds)
                for (SampleStatement *statement :
                     {&search, &entries, &lastFour, &values, &person, &thumbnails, &fullSize})
                    statement->run({rowId});
        });
    });
}

// When the deletions empty whole pages, the full-text index may take those pages for its own rows; what it wrote over
// cannot come back.
void dropOverwrittenRows(const std::string &bookPath, std::vector<SampleContact> &contacts)
{
    std::ifstream file(bookPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::erase_if(contacts, [&](const SampleContact &contact) {
        return contact.deleted && bytes.find(contact.searchPhones) == std::string::npos;
    });
}

} // namespace

std::string contactName(const SamplePerson &person)
{
    return person.first.value_or("-") + person.last.value_or("-");
}

std::vector<SampleContact> writeAddressBook(BackupWriter &backup, const std::vector<SamplePerson> &people)
{
    backup.addDirectory(domain, "Library/AddressBook");
    const std::string bookPath = backup.addFileToWrite(domain, addressBookPath);
    SampleDatabase book(bookPath);
    SampleDatabase images(backup.addFileToWrite(domain, imagesPath));
    book.execute(addressBookSchema);
    images.execute(imagesSchema);

    std::vector<SampleContact> contacts;
    std::vector<std::int64_t> deletedRowIds;
    book.inTransaction([&] {
        images.inTransaction([&] {
            writeFixedRows(book, images);
            AddressBookFill fill(book, images);
            for (std::size_t i = 0; i < people.size(); ++i) {
                SampleContact contact = fill.add(people[i], i);
                if (people[i].deleted) {
                    deletedRowIds.push_back(fill.rowIdOf(i));
                    if (!people[i].first || !people[i].last)
                        continue;
                    SampleContact carved;
                    carved.deleted = true;
                    carved.name = contact.name;
                    carved.phones = carvablePhones(contact.searchPhones);
                    carved.thumbnail = "-";
                    carved.searchPhones = contact.searchPhones;
                    if (!carved.phones.empty())
                        contacts.push_back(std::move(carved));
                } else {
                    contact.searchPhones.clear();
                    contacts.push_back(std::move(contact));
                }
            }
        });
    });
    deletePeople(book, images, deletedRowIds);
    dropOverwrittenRows(bookPath, contacts);

    QCollator collator{QLocale(QLocale::Chinese)};
    std::stable_sort(contacts.begin(), contacts.end(), [&](const SampleContact &a, const SampleContact &b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return contacts;
}
