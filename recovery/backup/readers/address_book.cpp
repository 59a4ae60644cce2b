#include "recovery/backup/readers/address_book.h"

#include "common/analysis_stop_flag.h"
#include "recovery/backup/backup_database_file.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/readers/table_rows.h"
#include "recovery/backup/stored_file.h"

#include <QCollator>
#include <QLocale>
#include <QTextCodec>

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <tuple>

namespace {

constexpr const char *otherLabel = "other";
constexpr const char *deletedPhoneLabel = "Other>";
constexpr size_t shortestPhone = 4;
constexpr const char *thumbnailFormat = "0";

enum Property { Phone = 3, Email = 4, Address = 5, Url = 22 };

/// The parts of an address in the order they are shown, by the names the address book gives its keys.
constexpr std::array addressPartNames = {"Street", "SubLocality", "City", "State", "ZIP", "Country"};

/// The names the address book gives the keys of address parts. Its labels are its own names ("_$!<Mobile>!$_") or
/// the user's texts, among them any text a key has: those two tables of one text column are told apart a leaf at a
/// time, the keys' by these names beside none of the book's own labels, however many keys of other values it holds.
constexpr std::array addressKeyNames = {"Street", "SubLocality", "City",    "SubAdministrativeArea",
                                        "State",  "ZIP",         "Country", "CountryCode"};

bool isAddressKeyName(const SqliteRecovery::RecordValue &value)
{
    return value.kind == SqliteRecovery::Text &&
           std::ranges::find(addressKeyNames, value.bytes) != addressKeyNames.end();
}

bool isBuiltInLabel(const SqliteRecovery::RecordValue &value)
{
    return value.kind == SqliteRecovery::Text && value.bytes.starts_with("_$!<") && value.bytes.ends_with(">!$_");
}

bool isKeysLeaf(const std::vector<SqliteRecovery::TableRecord> &leaf)
{
    const auto holds = [&leaf](bool (*is)(const SqliteRecovery::RecordValue &)) {
        return std::ranges::any_of(
            leaf, [is](const SqliteRecovery::TableRecord &record) { return is(record.values.front()); });
    };
    return holds(isAddressKeyName) && !holds(isBuiltInLabel);
}

bool isLabelsLeaf(const std::vector<SqliteRecovery::TableRecord> &leaf)
{
    return !isKeysLeaf(leaf);
}

/// The keys of an address's parts in the order they are shown.
using AddressKeys = std::span<const int>;

// For a book that does not name its keys, the key numbers of each iOS generation.
constexpr std::array newSchemaFiveParts{3, 5, 7, 8, 4};
constexpr std::array newSchemaSevenParts{3, 9, 5, 7, 8, 4};
constexpr std::array newSchemaKeyOne{1, 6, 4, 2, 3};
constexpr std::array oldSchemaSevenParts{1, 8, 3, 9, 5, 2};
constexpr std::array oldSchemaOtherParts{2, 4, 6, 1, 3};

constexpr size_t sevenParts = 7;

std::string joined(const std::vector<std::string> &parts)
{
    std::string text;
    for (size_t index = 0; index < parts.size(); ++index)
        text += (index == 0 ? "" : ",") + parts[index];
    return text;
}

bool isDigit(char letter)
{
    return letter >= '0' && letter <= '9';
}

bool isProperty(const std::string &cell, Property property)
{
    return compareCells(cell, std::to_string(property)) == 0;
}

/// A number as its digits alone, as the address book and its full-text table write it in different forms.
std::string digitsOf(const std::string &number)
{
    std::string digits;
    std::ranges::copy_if(number, std::back_inserter(digits), isDigit);
    return digits;
}

bool isValidUtf8(const std::string &text)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(text.data(), static_cast<int>(text.size()), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

/// No name or number that a person typed holds a control byte; later bytes written over a copy of a row do.
bool hasControlByte(const std::string &text)
{
    return std::ranges::any_of(text, [](char letter) { return static_cast<unsigned char>(letter) < 0x20; });
}

bool isIntact(const std::string &text)
{
    return isValidUtf8(text) && !hasControlByte(text);
}

/// A copy of a row whose bytes the file partly reused can cut a character in two or hold the reused bytes; what such a
/// copy holds may be a live contact with a damaged number, so it is taken for no contact at all.
bool isWhole(const CarvedContactRow &row)
{
    return isIntact(row.first) && isIntact(row.last) && isIntact(row.phone);
}

using FullTextRow = std::tuple<std::string, std::string, std::string>;

FullTextRow fullTextRow(const CarvedContactRow &row)
{
    return {row.first, row.last, row.phone};
}

/// Contacts are sorted by name in Chinese order.
QCollator contactsCollator()
{
    return QCollator{QLocale(QLocale::Chinese)};
}

} // namespace

AddressBook::AddressBook(const char *backupFolder, bool newSchema) : m_newSchema(newSchema)
{
    start(backupFolder);
}

void AddressBook::load()
{
    if (!openBackupFile(readerFiles::addressBook))
        return;
    readLiveContacts();
    if (analysisStop())
        return;
    readLabeledValues();
    if (analysisStop())
        return;
    readAddresses();
    // The values and address parts are all taken: a reader lives as long as its view.
    m_multiValues.clear();
    m_multiValues.shrink_to_fit();
    m_entries.clear();
    if (analysisStop())
        return;
    readThumbnails();
    if (analysisStop())
        return;
    addDeletedContacts();
    m_plainNames.clear();
    m_plainNames.shrink_to_fit();
    if (analysisStop())
        return;
    sortByName();
    m_deletedCount = static_cast<int>(std::ranges::count_if(m_records, &ContactRecord::deleted));
    finish();
}

void AddressBook::readLiveContacts()
{
    std::vector<TableRow> people = storeRows("ABPerson", {"ROWID", "First", "Last"});
    // By last name, then first name; people of one name in the table's order, as a sort of the file gives them.
    orderRows(people, {{2}, {1}, {0}});
    for (TableRow &person : people) {
        ContactRecord contact;
        contact.name = person[1] + person[2];
        m_records.push_back(std::move(contact));
        m_plainNames.push_back((isNullCell(person[1]) ? "" : person[1]) + (isNullCell(person[2]) ? "" : person[2]));
        m_rowIds.push_back(std::move(person[0]));
    }
    m_labels = textColumnRows("ABMultiValueLabel", isLabelsLeaf);
    m_multiValues = storeRows("ABMultiValue", {"record_id", "property", "label", "value", "identifier", "UID"});
    // Each contact's values in the order the phone gave them.
    orderRows(m_multiValues, {{4}, {5}});
}

void AddressBook::readLabeledValues()
{
    std::map<std::string, size_t> contactOf;
    for (size_t index = 0; index < m_rowIds.size(); ++index)
        contactOf.emplace(m_rowIds[index], index);
    for (const TableRow &row : m_multiValues) {
        const auto contact = contactOf.find(row[0]);
        if (contact == contactOf.end())
            continue;
        ContactRecord &record = m_records[contact->second];
        const std::string &property = row[1];
        auto *values = isProperty(property, Phone)   ? &record.phones
                       : isProperty(property, Email) ? &record.emails
                       : isProperty(property, Url)   ? &record.urls
                                                     : nullptr;
        if (!values)
            continue;
        const auto label = m_labels.find(row[2]);
        values->push_back({label == m_labels.end() ? otherLabel : label->second, row[3]});
    }
}

void AddressBook::readAddresses()
{
    std::vector<TableRow> entries = storeRows("ABMultiValueEntry", {"parent_id", "key", "value", "ROWID"});
    orderRows(entries, {{3}});
    const std::map<std::string, std::string> keyNames = textColumnRows("ABMultiValueEntryKey", isKeysLeaf);
    const bool keysNamed = !keyNames.empty() || database().hasColumn("ABMultiValueEntryKey", "value");
    std::map<std::string, std::map<std::string, std::string>> namedParts;
    for (TableRow &entry : entries) {
        if (const auto name = keyNames.find(entry[1]); name != keyNames.end())
            namedParts[entry[0]].emplace(name->second, entry[2]);
        m_entries[entry[0]].emplace_back(std::move(entry[1]), std::move(entry[2]));
    }
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> addressesOf;
    for (const TableRow &row : m_multiValues)
        if (isProperty(row[1], Address))
            addressesOf[row[0]].emplace_back(row[2], row[5]);
    for (size_t index = 0; index < m_records.size(); ++index) {
        const auto &labelsAndUids = addressesOf[m_rowIds[index]];
        for (const auto &[labelId, uid] : labelsAndUids) {
            std::vector<std::string> parts;
            if (keysNamed) {
                const auto &byName = namedParts[uid];
                for (const char *name : addressPartNames)
                    if (const auto part = byName.find(name); part != byName.end())
                        parts.push_back(part->second);
            } else {
                parts = guessedAddressParts(uid, &uid == &labelsAndUids.front().second);
            }
            if (parts.empty())
                continue;
            const auto label = m_labels.find(labelId);
            m_records[index].addresses.push_back({label == m_labels.end() ? otherLabel : label->second, joined(parts)});
        }
    }
}

std::map<std::string, std::string>
AddressBook::textColumnRows(const std::string &table,
                            bool (*isOfTable)(const std::vector<SqliteRecovery::TableRecord> &))
{
    std::map<std::string, std::string> values;
    if (database().hasColumn(table, "value")) {
        for (TableRow &row : storeRows(table, {"ROWID", "value"}))
            values.emplace(std::move(row[0]), std::move(row[1]));
        return values;
    }
    for (std::vector<SqliteRecovery::TableRecord> &leaf : database().leavesOfShape({{"value TEXT"}}))
        if (isOfTable(leaf))
            for (SqliteRecovery::TableRecord &record : leaf)
                if (record.values.front().kind == SqliteRecovery::Text)
                    values.emplace(std::to_string(record.rowid), std::move(record.values.front().bytes));
    return values;
}

std::vector<std::string> AddressBook::guessedAddressParts(const std::string &uid, bool firstOfContact)
{
    const auto found = m_entries.find(uid);
    static const std::vector<std::pair<std::string, std::string>> noEntries;
    const auto &entries = found == m_entries.end() ? noEntries : found->second;
    if (firstOfContact && (m_newSchema || !m_partsProbed)) {
        m_partsProbed = true;
        m_sevenParts = entries.size() == sevenParts;
        if (m_newSchema && !m_sevenParts &&
            std::ranges::any_of(entries, [](const auto &entry) { return compareCells(entry.first, "1") == 0; }))
            m_hasKeyOne = true;
    }
    AddressKeys chosen = m_sevenParts ? AddressKeys(oldSchemaSevenParts) : AddressKeys(oldSchemaOtherParts);
    if (m_newSchema)
        chosen = m_hasKeyOne    ? AddressKeys(newSchemaKeyOne)
                 : m_sevenParts ? AddressKeys(newSchemaSevenParts)
                                : AddressKeys(newSchemaFiveParts);
    std::vector<std::string> parts;
    for (const int key : chosen)
        for (const auto &[entryKey, value] : entries)
            if (compareCells(entryKey, std::to_string(key)) == 0)
                parts.push_back(value);
    return parts;
}

void AddressBook::readThumbnails()
{
    std::vector<TableRow> pictures;
    close();
    // A backup without the images file simply has no pictures.
    if (openBackupFile(readerFiles::addressBookImages))
        // Only the small pictures are kept of all that the table holds.
        forEachStoreRow("ABThumbnailImage", {"ROWID", "record_id", "format", "data"},
                        [&pictures](std::vector<std::string> &cells) {
                            if (compareCells(cells[2], thumbnailFormat) == 0)
                                pictures.push_back({std::move(cells[0]), std::move(cells[1]), std::move(cells[3])});
                        });
    orderRows(pictures, {{0}});
    std::map<std::string, std::string> thumbnails;
    for (TableRow &picture : pictures)
        thumbnails.emplace(std::move(picture[1]), std::move(picture[2]));
    for (size_t index = 0; index < m_records.size(); ++index) {
        const auto found = thumbnails.find(m_rowIds[index]);
        m_records[index].thumbnail = found == thumbnails.end() ? "-" : found->second;
    }
}

void AddressBook::addDeletedContacts()
{
    std::vector<CarvedContactRow> live;
    close();
    if (openBackupFile(readerFiles::addressBook))
        for (TableRow &row : storeRows("ABPersonFullTextSearch_content", {"c0First", "c1Last", "c16Phone"})) {
            for (std::string &cell : row)
                if (isNullCell(cell))
                    cell.clear();
            live.push_back({std::move(row[0]), std::move(row[1]), std::move(row[2])});
        }
    close();
    // A carved row may be an older copy of a live contact whose full-text row could not be read: the contacts' own
    // names and numbers tell it apart too.
    std::set<std::pair<std::string, std::string>> liveNumbers;
    for (size_t index = 0; index < m_records.size(); ++index)
        for (const LabeledValue &phone : m_records[index].phones)
            liveNumbers.emplace(m_plainNames[index], digitsOf(phone.value));
    // A contact deleted among the log's newest changes lies in the free space of the file into which the log was
    // replayed, the one that the analysis read.
    const BackupDatabaseFile file(storedFilePath(backupFolder(), readerFiles::addressBook));
    std::vector<ContactRecord> deleted = deletedContacts(recoverDeletedContacts(file.path()), live, liveNumbers);
    std::ranges::move(deleted, std::back_inserter(m_records));
}

std::vector<ContactRecord>
AddressBook::deletedContacts(const std::vector<CarvedContactRow> &carved, const std::vector<CarvedContactRow> &live,
                             const std::set<std::pair<std::string, std::string>> &liveNumbers)
{
    std::set<FullTextRow> liveRows;
    for (const CarvedContactRow &row : live)
        liveRows.insert(fullTextRow(row));
    std::map<std::string, ContactRecord> byName;
    for (const CarvedContactRow &row : carved) {
        if (liveRows.contains(fullTextRow(row)) || !isWhole(row))
            continue;
        ContactRecord contact;
        contact.deleted = true;
        contact.thumbnail = "-";
        contact.name = row.first + row.last;
        std::vector<std::string> pieces;
        split(pieces, row.phone, " ");
        for (std::string &piece : pieces)
            if (piece.size() >= shortestPhone && piece[2] != '\0' && isDigit(piece.front()))
                contact.phones.push_back({deletedPhoneLabel, std::move(piece)});
        const bool liveNumber = std::ranges::any_of(contact.phones, [&](const LabeledValue &phone) {
            return liveNumbers.contains({contact.name, digitsOf(phone.value)});
        });
        if (!contact.phones.empty() && !liveNumber)
            byName.try_emplace(contact.name, std::move(contact));
    }
    std::vector<ContactRecord> contacts;
    for (auto &[name, contact] : byName)
        contacts.push_back(std::move(contact));
    return contacts;
}

bool AddressBook::compareContacts(const ContactRecord &a, const ContactRecord &b)
{
    if (a.nameKey && b.nameKey)
        return a.nameKey->compare(*b.nameKey) < 0;
    return contactsCollator().compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
}

void AddressBook::sortByName()
{
    const QCollator collator = contactsCollator();
    for (ContactRecord &contact : m_records)
        contact.nameKey = collator.sortKey(QString::fromStdString(contact.name));
    std::ranges::stable_sort(m_records, compareContacts);
}
