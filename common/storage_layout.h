#pragma once

// Where Recovery keeps its working data. Every path ends with "/". Safe to call from any thread.

#include <string>
#include <string_view>

/// Sets the history root, under which every scan gets a folder, and creates it. False if it cannot be created.
bool setStorageRoot(std::string_view path);

/// The folder "H_<index>" of one scan.
[[nodiscard]] std::string historyFolderPath(int historyIndex);

/// The backup inside a scan's folder. Empty when the phone's identifier is not one plain path component.
[[nodiscard]] std::string deviceHistoryPath(int historyIndex, std::string_view udid);

/// The cache folder. Its users create the sub-folders that they need.
[[nodiscard]] std::string programDataPath();

/// The folder for private temporary files. Its users create it.
[[nodiscard]] std::string programTempPath();

/// Deletes the temporary folder with everything in it.
void clearProgramTemp();
