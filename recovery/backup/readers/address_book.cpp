#include "recovery/backup/readers/address_book.h"

#include "common/analysis_stop_flag.h"
#include "recovery/backup/readers/reader_files.h"
#include "recovery/backup/stored_file.h"

#include <QCollator>
#include <QLocale>
#include <QTextCodec>

#include <algorithm>
#include <array>
#include <set>
#include <tuple>

namespace {

constexpr const char *otherLabel = "other";
constexpr const char *deletedPhoneLabel = "Other>";
constexpr size_t shortestPhone = 4;

enum Property { Phone = 3, Email = 4, Address = 5, Url = 22 };

/// The parts of an address in the order they are shown, by the names the address book gives its keys.
constexpr std::array addressPartNames = {"Street", "SubLocality", "City", "State", "ZIP", "Country"};

struct AddressTemplate {
    const char *sql;
};

// For a book that does not name its keys, the key numbers of each iOS generation.
constexpr AddressTemplate newSchemaFiveParts{
    "SELECT value FROM ABMultiValueEntry WHERE key in (3,5,7,8,4) AND parent_id = ? ORDER BY CASE key WHEN 3 THEN 0 "
    "WHEN 5 THEN 1 WHEN 7 THEN 2 WHEN 8 THEN 3 WHEN 4 THEN 4 END"};
constexpr AddressTemplate newSchemaSevenParts{
    "SELECT value FROM ABMultiValueEntry WHERE key in (3,9,5,7,8,4) AND parent_id = ? ORDER BY CASE key WHEN 3 THEN 0 "
    "WHEN 9 THEN 1 WHEN 5 THEN 2 WHEN 7 THEN 3 WHEN 8 THEN 4 WHEN 4 THEN 5 END"};
constexpr AddressTemplate newSchemaKeyOne{
    "SELECT value FROM ABMultiValueEntry WHERE key in (1,6,4,2,3) AND parent_id = ? ORDER BY CASE key WHEN 1 THEN 0 "
    "WHEN 6 THEN 1 WHEN 4 THEN 2 WHEN 2 THEN 3 WHEN 3 THEN 4 END"};
constexpr AddressTemplate oldSchemaSevenParts{
    "SELECT value FROM ABMultiValueEntry WHERE key in (1,8,3,9,5,2) AND parent_id = ? ORDER BY CASE key WHEN 1 THEN 0 "
    "WHEN 8 THEN 1 WHEN 3 THEN 2 WHEN 9 THEN 3 WHEN 5 THEN 4 WHEN 2 THEN 5 END"};
constexpr AddressTemplate oldSchemaOtherParts{
    "SELECT value FROM ABMultiValueEntry WHERE key in (2,4,6,1,3) AND parent_id = ? ORDER BY CASE key WHEN 2 THEN 0 "
    "WHEN 4 THEN 1 WHEN 6 THEN 2 WHEN 1 THEN 3 WHEN 3 THEN 4 END"};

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
    if (analysisStopFlag)
        return;
    readLabeledValues();
    if (analysisStopFlag)
        return;
    readAddresses();
    if (analysisStopFlag)
        return;
    readThumbnails();
    if (analysisStopFlag)
        return;
    addDeletedContacts();
    if (analysisStopFlag)
        return;
    sortByName();
    m_deletedCount = static_cast<int>(std::ranges::count_if(m_records, &ContactRecord::deleted));
    finish();
}

void AddressBook::readLiveContacts()
{
    const std::vector<std::string> cells = query("SELECT ROWID, First, Last FROM ABPerson ORDER BY Last, First");
    for (size_t cell = 0; cell + 2 < cells.size(); cell += 3) {
        m_rowIds.push_back(cells[cell]);
        ContactRecord contact;
        contact.name = cells[cell + 1] + cells[cell + 2];
        m_records.push_back(std::move(contact));
    }
    const std::vector<std::string> labels = query("SELECT ROWID, value FROM ABMultiValueLabel");
    for (size_t cell = 0; cell + 1 < labels.size(); cell += 2)
        m_labels.emplace(labels[cell], labels[cell + 1]);
}

void AddressBook::readLabeledValues()
{
    std::map<std::string, size_t> contactOf;
    for (size_t index = 0; index < m_rowIds.size(); ++index)
        contactOf.emplace(m_rowIds[index], index);
    const std::vector<std::string> cells =
        query("SELECT record_id, property, label, value FROM ABMultiValue WHERE property IN (3, 4, 22) ORDER BY "
              "identifier, UID");
    for (size_t cell = 0; cell + 3 < cells.size(); cell += 4) {
        const auto contact = contactOf.find(cells[cell]);
        if (contact == contactOf.end())
            continue;
        const auto label = m_labels.find(cells[cell + 2]);
        LabeledValue value{label == m_labels.end() ? otherLabel : label->second, cells[cell + 3]};
        ContactRecord &record = m_records[contact->second];
        const std::string &property = cells[cell + 1];
        auto &values = property == "3" ? record.phones : property == "4" ? record.emails : record.urls;
        values.push_back(std::move(value));
    }
}

void AddressBook::readAddresses()
{
    std::map<std::string, std::map<std::string, std::string>> namedParts;
    const bool keysNamed = !query("SELECT 1 FROM sqlite_master WHERE name = 'ABMultiValueEntryKey'").empty();
    if (keysNamed) {
        const std::vector<std::string> cells =
            query("SELECT ABMultiValueEntry.parent_id, ABMultiValueEntryKey.value, ABMultiValueEntry.value FROM "
                  "ABMultiValueEntry JOIN ABMultiValueEntryKey ON ABMultiValueEntryKey.ROWID = ABMultiValueEntry.key");
        for (size_t cell = 0; cell + 2 < cells.size(); cell += 3)
            namedParts[cells[cell]].emplace(cells[cell + 1], cells[cell + 2]);
    }
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> addressesOf;
    const std::vector<std::string> rows =
        query("SELECT record_id, label, UID FROM ABMultiValue WHERE property = 5 ORDER BY identifier, UID");
    for (size_t cell = 0; cell + 2 < rows.size(); cell += 3)
        addressesOf[rows[cell]].emplace_back(rows[cell + 1], rows[cell + 2]);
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

std::vector<std::string> AddressBook::guessedAddressParts(const std::string &uid, bool firstOfContact)
{
    if (firstOfContact && (m_newSchema || !m_partsProbed)) {
        m_partsProbed = true;
        m_sevenParts =
            query("SELECT value FROM ABMultiValueEntry WHERE parent_id = ?", {keyValue(uid)}).size() == sevenParts;
        if (m_newSchema && !m_sevenParts &&
            !query("SELECT value FROM ABMultiValueEntry WHERE parent_id = ? AND key = '1'", {keyValue(uid)}).empty())
            m_hasKeyOne = true;
    }
    AddressTemplate chosen = m_sevenParts ? oldSchemaSevenParts : oldSchemaOtherParts;
    if (m_newSchema)
        chosen = m_hasKeyOne ? newSchemaKeyOne : m_sevenParts ? newSchemaSevenParts : newSchemaFiveParts;
    return query(chosen.sql, {keyValue(uid)});
}

void AddressBook::readThumbnails()
{
    std::map<std::string, std::string> thumbnails;
    close();
    // A backup without the images file simply has no pictures.
    if (openBackupFile(readerFiles::addressBookImages)) {
        const std::vector<std::string> cells =
            query("SELECT record_id, data FROM ABThumbnailImage WHERE format = 0 ORDER BY ROWID");
        for (size_t cell = 0; cell + 1 < cells.size(); cell += 2)
            thumbnails.emplace(cells[cell], cells[cell + 1]);
    }
    for (size_t index = 0; index < m_records.size(); ++index) {
        const auto found = thumbnails.find(m_rowIds[index]);
        m_records[index].thumbnail = found == thumbnails.end() ? "-" : found->second;
    }
}

void AddressBook::addDeletedContacts()
{
    std::vector<CarvedContactRow> live;
    close();
    if (openBackupFile(readerFiles::addressBook)) {
        const std::vector<std::string> cells =
            query("SELECT coalesce(c0First, ''), coalesce(c1Last, ''), coalesce(c16Phone, '') FROM "
                  "ABPersonFullTextSearch_content");
        for (size_t cell = 0; cell + 2 < cells.size(); cell += 3)
            live.push_back({cells[cell], cells[cell + 1], cells[cell + 2]});
    }
    close();
    const std::string path = storedFilePath(backupFolder(), readerFiles::addressBook);
    std::vector<ContactRecord> deleted = deletedContacts(recoverDeletedContacts(path), live);
    std::ranges::move(deleted, std::back_inserter(m_records));
}

std::vector<ContactRecord> AddressBook::deletedContacts(const std::vector<CarvedContactRow> &carved,
                                                        const std::vector<CarvedContactRow> &live)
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
        if (!contact.phones.empty())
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
