#pragma once

// The checks that must pass before Recovery opens a window.

#include <functional>
#include <string>

/// The outcome of the start-up checks; the process exits with it unless it is 0.
enum StartUpStatus {
    StartUpOk = 0,
    /// Another instance runs and has been asked to come to the front; this one ends quietly, with 0.
    AnotherInstance = 1,
    HistoryUnreadable = 2,
    LanguageFileUnreadable = 5,
    LanguageFileOfOtherVersion = 6,
};

/// Loads the language file and checks its version, makes sure of a single instance and loads the scan history,
/// showing the failure's message box on the way. `raiseFirstWindow` runs in this process whenever another one starts.
[[nodiscard]] StartUpStatus initApplication(const std::function<void()> &raiseFirstWindow);

/// The program's version, "major.minor.build". It is built in, so nothing is read.
[[nodiscard]] std::string loadProgramVersion();
/// The counterpart of `loadProgramVersion`: a built-in version holds nothing to free.
void freeProgramVersion();

/// Whether two version texts differ, byte for byte.
[[nodiscard]] bool versionDiffers(const std::string &a, const std::string &b);

/// The process's exit code for a start-up that stopped: the status, except that a second instance ends with 0.
[[nodiscard]] int exitCodeOf(StartUpStatus status);
