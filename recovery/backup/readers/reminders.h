#pragma once

// The reminders of a backup.

#include "recovery/backup/sqlite3_reader.h"

#include <string>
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

    void load() override;
    [[nodiscard]] std::vector<std::string> findReminderStores();
    void readStore();
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> queryListNames(bool &newStoreColumns);
    [[nodiscard]] std::vector<StoreItem> queryStoreItems(bool newStoreColumns);
    void readCalendarReminders();
    /// The calendar's reminder items with the columns a reminder shows: those of the first item filter, or where it
    /// finds none, those of the second.
    [[nodiscard]] std::vector<std::string> queryLegacyItemIds();
    /// Makes a reminder of each item of `queryLegacyItemIds`, with its list, place and times.
    void loadLegacyItems(const std::vector<std::string> &cells);

    bool m_firstFilter = false;
};
