#include "common/storage_layout.h"

#include "common/paths.h"
#include "platform/folders.h"
#include "platform/path_component.h"

#include <mutex>

namespace {

std::mutex rootMutex;
std::string historyRoot;

} // namespace

bool setStorageRoot(std::string_view path)
{
    const std::string root = normalizeDirPath(path);
    {
        // Not held while the disk makes the folder: the window asks for the root's paths.
        const std::lock_guard lock(rootMutex);
        historyRoot = root;
    }
    return createParentDirectories(root);
}

std::string historyFolderPath(int historyIndex)
{
    const std::lock_guard lock(rootMutex);
    return historyRoot + "H_" + std::to_string(historyIndex) + '/';
}

std::string deviceHistoryPath(int historyIndex, std::string_view udid)
{
    return isPlainPathComponent(udid) ? historyFolderPath(historyIndex).append(udid) + '/' : std::string();
}

std::string programDataPath()
{
    return userCacheFolder() + "ProgramData/";
}

std::string programTempPath()
{
    return userCacheFolder() + "ProgramTemp/";
}

void clearProgramTemp()
{
    removeDirectoryTree(programTempPath(), true);
}
