#pragma once

// What the inspection program is asked to do.

#include <optional>
#include <string>
#include <vector>

struct InspectOptions {
    /// The backup folder.
    std::string folder;
    /// The phone's iOS version, which decides how some databases are read.
    std::string iosVersion;
    /// Counts only, without records.
    bool summary = false;
    /// The category readers only, without the chat scan.
    bool withoutChats = false;
    /// Instead of a backup, a SQLite file whose unused byte ranges are asked for.
    std::string freeSpaceFile;
};

/// The options of a command line without the program's name; nothing when it is not understood.
[[nodiscard]] std::optional<InspectOptions> parseInspectOptions(const std::vector<std::string> &arguments);

/// How the program is called.
[[nodiscard]] const char *inspectUsage();
