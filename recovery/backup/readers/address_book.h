#pragma once

// The contacts of a backup, deleted ones included.

#include "recovery/backup/contacts_carving.h"
#include "recovery/backup/readers/table_rows.h"
#include "recovery/backup/sqlite3_reader.h"

#include <QCollatorSortKey>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

/// A phone number, address or the like with its label as the address book stores it ("_$!<Mobile>!$_").
struct LabeledValue {
    std::string label;
    std::string value;
};

/// The same, as the contacts view names it.
using ContactEntry = LabeledValue;

/// One contact as the contacts view shows it. A deleted one has only a name and phones.
struct ContactRecord : RecordHead {
    std::string name;
    std::vector<LabeledValue> phones;
    std::vector<LabeledValue> emails;
    std::vector<LabeledValue> urls;
    /// The parts of each address joined by ",".
    std::vector<LabeledValue> addresses;
    /// The thumbnail's picture bytes, "-" when there is none.
    std::string thumbnail;
    /// The name's key in Chinese order, computed once for each contact when the reader sorts its list.
    std::optional<QCollatorSortKey> nameKey;
};

/// Reads the live contacts with their numbers, addresses and thumbnails, adds the deleted ones that the address book's
/// free space still holds, and sorts them all by name in Chinese order.
class AddressBook final : public Sqlite3Reader<ContactRecord>
{
public:
    /// `newSchema` chooses the address parts of iOS 14.7 and later 14 versions for a book that does not name them.
    AddressBook(const char *backupFolder, bool newSchema);

    /// Whether an address has been found whose parts follow key 1; every later address is then read so too.
    [[nodiscard]] bool hasKeyOne() const { return m_hasKeyOne; }

    /// Whether contact a's name comes before b's in Chinese order, through their name keys when both have one. The
    /// reader sorts its list with it.
    [[nodiscard]] static bool compareContacts(const ContactRecord &a, const ContactRecord &b);

    /// The contacts of carved full-text rows: one per name, with the numbers that begin with a digit. A row equal to a
    /// live one, or with the name and one of the numbers (its digits) of a live contact in `liveNumbers`, is a stale
    /// copy of that contact, not a deleted one.
    [[nodiscard]] static std::vector<ContactRecord>
    deletedContacts(const std::vector<CarvedContactRow> &carved, const std::vector<CarvedContactRow> &live,
                    const std::set<std::pair<std::string, std::string>> &liveNumbers = {});

private:
    void load() override;
    void readLiveContacts();
    void readLabeledValues();
    void readAddresses();
    void readThumbnails();
    void addDeletedContacts();
    void sortByName();

    /// The parts of one address by their key numbers, for a book without key names.
    std::vector<std::string> guessedAddressParts(const std::string &uid, bool firstOfContact);
    /// The values of a table of one text column by their ROWIDs: the table of labels or that of the keys of address
    /// parts, read from the leaves that `isOfTable` takes where a damaged schema lost the table's record.
    std::map<std::string, std::string>
    textColumnRows(const std::string &table, bool (*isOfTable)(const std::vector<SqliteRecovery::TableRecord> &));

    bool m_newSchema = false;
    std::vector<std::string> m_rowIds;
    /// Each live contact's first and last name as the full-text table writes them, index for index with `m_rowIds`.
    std::vector<std::string> m_plainNames;
    /// The values of every contact: record_id, property, label, value, identifier and UID, in the order of their
    /// identifiers.
    std::vector<TableRow> m_multiValues;
    /// The parts of each address as (key, value), by the address's UID.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_entries;
    std::map<std::string, std::string> m_labels;
    bool m_sevenParts = true;
    bool m_hasKeyOne = false;
    bool m_partsProbed = false;
};
