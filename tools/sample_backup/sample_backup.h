#pragma once

// A made-up, repeatable backup of an iPhone running iOS 15, for tests, benchmarks and the demonstration phone.

#include "tools/sample_backup/sample_people.h"
#include "tools/sample_backup/sample_records.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class BackupWriter;

/// `Small` looks like a person's phone and has every kind of record; `Large` is the size of a heavy user's phone, and
/// `Medium` a tenth of it.
enum class SampleSize { Small, Medium, Large };

[[nodiscard]] std::optional<SampleSize> sampleSizeNamed(std::string_view name);

struct SampleBackupOptions {
    SampleSize size = SampleSize::Small;
    /// Which contacts are deleted, in place of the size's tenth, spread out.
    std::optional<SampleDeletion> deletedContacts;
    /// The notes lie in the older notes database, with HTML bodies, and the note store holds none: a phone that kept
    /// its notes from before the current store.
    bool olderNotes = false;
    /// The reminders are items of the calendar, and there is no reminder store.
    bool olderReminders = false;
    /// Adds the chat app's files to the backup before its catalogue is written.
    std::function<void(BackupWriter &, SampleSize)> writeChats;
};

/// Writes the backup into `folder`, which must be empty or absent, and returns what it holds. The same options give
/// the same bytes. Throws `std::runtime_error` when a file cannot be written.
SampleRecords writeSampleBackup(const std::string &folder, const SampleBackupOptions &options = {});
