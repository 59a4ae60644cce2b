#pragma once

// Making and freeing the reader of a category.

#include "recovery/backup/recovery_category.h"

#include <QStringList>

#include <string_view>

class Sqlite3Base;

/// The reader of a category over a backup folder (UTF-8, ending with "/"), loaded by the time it returns, whatever its
/// status. Null for the videos, which share the photos' reader, for the chats, which the chat scan reads, and for the
/// messages, which have no reader. `newAddressBookSchema` goes to the contacts' reader alone.
[[nodiscard]] Sqlite3Base *createCategoryReader(Recovery category, const char *backupFolder, bool newAddressBookSchema);

/// Frees a reader that `createCategoryReader` made for that category; nothing for a category without readers.
void deleteCategoryReader(Recovery category, Sqlite3Base *reader);

/// Whether an iOS version reads its address book with the address parts of 14.7 and later 14 versions.
[[nodiscard]] bool newAddressBookSchema(std::string_view productVersion);

/// The scan page's lists of the categories with a row, in the order of their values.
struct CategoryTable {
    /// Shown before an analysis and after a reset.
    QStringList waitingIcons;
    /// Shown while an analysis runs and after it.
    QStringList readyIcons;
    /// In the current language, as it is when the table is made.
    QStringList listNames;
};

/// The first `count` entries of each list, at most the ten categories with a row.
[[nodiscard]] CategoryTable categoryTable(int count);
