#pragma once

// Where the programs keep things. Every path ends with "/".

#include <functional>
#include <string>
#include <system_error>

/// The folder of the running program, or of the shared library that holds this code. It may be read-only.
[[nodiscard]] std::string moduleDirectory();

/// The program's folder, as `moduleDirectory` gives it but without the last "/"; empty when it cannot be read.
[[nodiscard]] inline std::string exeDirectory()
{
    std::string folder = moduleDirectory();
    if (!folder.empty())
        folder.pop_back();
    return folder;
}

/// The user's data folder, which all programs share. It is created when missing.
[[nodiscard]] std::string userDataHome();

// Lumeno's own folders of this user. Each is created when missing, for the user alone.

[[nodiscard]] std::string userConfigFolder();
[[nodiscard]] std::string userCacheFolder();
[[nodiscard]] std::string userLogFolder();
/// For locks and sockets.
[[nodiscard]] std::string userRuntimeFolder();

/// This computer's Lumeno folder: /var/lib/lumeno/, or the one LUMENO_SHARED_DATA names (for tests). Every user may
/// read it; only its maker, the installer's elevated caller, writes there. Created when the caller can.
[[nodiscard]] std::string machineDataFolder();

/// The folder that the installer library keeps its files in: the computer's folder where this caller may write there,
/// else the user's own data folder's "lumeno/". It is created when missing.
[[nodiscard]] std::string sharedDataFolder();

/// Creates a folder and its missing parents so that only the user can enter them. True if it is a private folder
/// afterwards, as `isPrivateFolder` tells.
bool createPrivateFolder(const std::string &path);

/// Whether the path names a folder of the user's in which no one else may create, rename or remove, reached through
/// nothing but a link of the user's own and through folders in which no one else may rename or remove it.
[[nodiscard]] bool isPrivateFolder(const std::string &path);

/// Creates a folder that only the user can enter, where nothing at all stands yet, not even a link; its parent must
/// exist. `file_exists` when something does.
[[nodiscard]] std::error_code createNewPrivateFolder(const std::string &path);
/// Makes one folder with the mode, where its parent stands, as mkdir does.
[[nodiscard]] std::error_code makeFolder(const std::string &path, unsigned mode);

/// For tests, a disk as slow as they need: makeFolder and createNewPrivateFolder call the hook with the path before
/// they make the folder. An empty hook removes it.
void setCreateFolderHook(std::function<void(const std::string &path)> hook);
/// For tests, a disk as slow as they need: isPrivateFolder calls the hook with the path before it looks. An empty
/// hook removes it.
void setFolderCheckHook(std::function<void(const std::string &path)> hook);
