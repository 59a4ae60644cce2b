#pragma once

// Making and freeing the reader of a category.

#include "recovery/backup/recovery_category.h"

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
