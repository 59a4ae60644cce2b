#pragma once

// The reminders of a backup.

#include "recovery/backup/readers/table_rows.h"
#include "recovery/backup/sqlite3_reader.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// One reminder as the reminders view shows it.
struct ReminderRecord : RecordHead {
    std::string title;
    /// "已完成" or "未完成".
    std::string completion;
    std::string notes;
    std::string url;
    /// The last change of a reminder kept in the calendar; empty for one of the Reminders app's stores.
    std::string modified;
    std::string dueDate;
    std::string dueTime;
    /// The place, its lines joined by blanks.
    std::string location;
    /// "高", "中", "低" or "无".
    std::string priority;
    std::string list;
};

/// Reads the reminders of every store of the Reminders app, ordered by due time; a backup without such a store keeps
/// them in its calendar, and they are read from there. No reminder is reported as deleted.
class Reminders final : public Sqlite3Reader<ReminderRecord>
{
public:
    explicit Reminders(const char *backupFolder);

    /// Earlier due day first, then earlier due time; reminders without a due day come first.
    [[nodiscard]] static bool compareReminders(const ReminderRecord &a, const ReminderRecord &b);

    /// Whether the calendar's reminder items were found with the first of the two item filters.
    [[nodiscard]] bool firstFilter() const { return m_firstFilter; }

private:
    /// A reminder of a store before it is matched with its list.
    struct StoreItem {
        ReminderRecord record;
        std::string list;
        std::string address;
    };

    /// The rows of a store's one table, in the table's order, with the columns that this store has.
    struct StoreRows {
        static constexpr size_t absent = static_cast<size_t>(-1);
        std::vector<std::string> columns;
        std::vector<TableRow> rows;
        /// The rowids where rows may have been lost to damaged pages.
        std::vector<ReaderDatabase::KeyRange> lostKeys;
        /// The index of a column in the rows; `absent` for one the store lacks.
        [[nodiscard]] size_t column(std::string_view name) const;
    };

    void load() override;
    [[nodiscard]] std::vector<std::string> findReminderStores();
    void readStore();
    [[nodiscard]] StoreRows readStoreRows();
    /// The store's lists as (Z_PK, name); `newStoreColumns` tells whether their names came from the last of the
    /// versions' name columns, whose reminders keep their creation in a column of its own.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> queryListNames(const StoreRows &store,
                                                                                  bool &newStoreColumns);
    [[nodiscard]] std::vector<StoreItem> queryStoreItems(const StoreRows &store, bool newStoreColumns);
    void readCalendarReminders();
    /// The calendar's reminder items with the columns a reminder shows: those of the first item filter, or where it
    /// finds none, those of the second, each in its order.
    [[nodiscard]] std::vector<TableRow> queryLegacyItemIds();
    /// Makes a reminder of each item of `queryLegacyItemIds`, with its list, place and times.
    void loadLegacyItems(const std::vector<TableRow> &items);

    bool m_firstFilter = false;
};
