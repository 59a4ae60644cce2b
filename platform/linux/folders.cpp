#include "platform/folders.h"

#include "platform/folder_grant.h"
#include "platform/linux/file_descriptor.h"
#include "platform/path_hook.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

PathHook checkHook;

constexpr const char *productFolder = "Lumeno/";

/// The folder that an environment variable names; empty unless that is an absolute path.
std::string folderFromEnvironment(const char *variable)
{
    const char *value = std::getenv(variable);
    if (!value || *value != '/')
        return {};
    const std::string folder = value;
    return folder.ends_with('/') ? folder : folder + '/';
}

std::string homeFolder()
{
    if (std::string home = folderFromEnvironment("HOME"); !home.empty())
        return home;
    passwd entry{};
    passwd *found = nullptr;
    std::array<char, 4096> buffer{};
    getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    return found ? std::string(found->pw_dir) + '/' : "/";
}

std::string baseFolder(const char *variable, const char *defaultInHome)
{
    const std::string folder = folderFromEnvironment(variable);
    return folder.empty() ? homeFolder() + defaultInHome : folder;
}

std::string created(std::string folder)
{
    createPrivateFolder(folder);
    return folder;
}

} // namespace

std::string moduleDirectory()
{
    // Code of a shared library, such as libTandro.so in an installer's process, finds its files beside the library,
    // wherever its host lies. The program itself has no name in its own link map.
    Dl_info symbol{};
    link_map *module = nullptr;
    std::error_code error;
    if (dladdr1(reinterpret_cast<const void *>(&moduleDirectory), &symbol, reinterpret_cast<void **>(&module),
                RTLD_DL_LINKMAP) != 0 &&
        module && module->l_name && *module->l_name) {
        const std::filesystem::path library = std::filesystem::canonical(module->l_name, error);
        if (!error)
            return (library.parent_path() / "").string();
    }
    return (std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "").string();
}

std::string userDataHome()
{
    return created(baseFolder("XDG_DATA_HOME", ".local/share/"));
}

std::string userConfigFolder()
{
    return created(baseFolder("XDG_CONFIG_HOME", ".config/") + productFolder);
}

std::string userCacheFolder()
{
    return created(baseFolder("XDG_CACHE_HOME", ".cache/") + productFolder);
}

std::string userLogFolder()
{
    return created(baseFolder("XDG_STATE_HOME", ".local/state/") + productFolder + "log/");
}

std::string userRuntimeFolder()
{
    const std::string runtime = folderFromEnvironment("XDG_RUNTIME_DIR");
    if (!runtime.empty() && createPrivateFolder(runtime + productFolder))
        return runtime + productFolder;
    return userCacheFolder();
}

std::string machineDataFolder()
{
    std::string folder = folderFromEnvironment("LUMENO_SHARED_DATA");
    if (folder.empty())
        folder = "/var/lib/lumeno/";
    std::filesystem::path made;
    for (const auto &component : std::filesystem::path(folder)) {
        made /= component;
        mkdir(made.c_str(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
    }
    // A folder that an older version made for its owner alone is opened to readers, by its owner only.
    const FileDescriptor opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {
    };
    if (!opened || fstat(opened.get(), &status) != 0 || status.st_uid != geteuid())
        return folder;
    [[maybe_unused]] const int readable =
        fchmod(opened.get(), (status.st_mode & 07777) | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
    // What root keeps here, setup's record among it, must be root's alone to remove or replace: a grant that an
    // older version gave other users on the folder itself is taken back.
    if (status.st_uid == 0) [[maybe_unused]]
        const std::error_code closed = withholdFolderWrites(opened.get());
    return folder;
}

std::string sharedDataFolder()
{
    const std::string machine = machineDataFolder();
    return access(machine.c_str(), W_OK | X_OK) == 0 ? machine : created(userDataHome() + "lumeno/");
}

bool createPrivateFolder(const std::string &path)
{
    std::filesystem::path folder;
    for (const auto &component : std::filesystem::path(path)) {
        folder /= component;
        mkdir(folder.c_str(), S_IRWXU);
    }
    // One that was there already may have been put there by someone else.
    return isPrivateFolder(path);
}

namespace {

/// Whether no one but the user belongs to the group: no account lists it as a further group, except the user's own,
/// and no other account has it as its own group, as a group made for the user alone has none.
bool isTheUsersAloneGroup(gid_t id)
{
    std::vector<char> buffer(1 << 16);
    passwd user{};
    passwd *foundUser = nullptr;
    if (getpwuid_r(geteuid(), &user, buffer.data(), buffer.size() / 2, &foundUser) != 0)
        return false;
    // A user without an account's name is listed in no group.
    const std::string userName = foundUser ? foundUser->pw_name : "";
    group entry{};
    group *found = nullptr;
    if (getgrgid_r(id, &entry, buffer.data() + buffer.size() / 2, buffer.size() / 2, &found) != 0)
        return false;
    for (char **member = found ? found->gr_mem : nullptr; member && *member; ++member) {
        if (*member != userName)
            return false;
    }
    // The list of accounts is walked by one reader of the process at a time.
    static std::mutex walk;
    const std::lock_guard held(walk);
    setpwent();
    bool alone = true;
    while (const passwd *account = getpwent()) {
        if (account->pw_gid == id && account->pw_uid != geteuid()) {
            alone = false;
            break;
        }
    }
    endpwent();
    return alone;
}

/// Whether no one but the user, and root, can rename or remove what lies in this folder: it is theirs, and the sticky
/// bit keeps the entries of each to their owner wherever anyone else may write, a group of the user's alone aside.
bool keepsEntries(const struct stat &folder)
{
    const bool othersWrite =
        (folder.st_mode & S_IWOTH) != 0 ||
        ((folder.st_mode & S_IWGRP) != 0 && (folder.st_gid != getegid() || !isTheUsersAloneGroup(folder.st_gid)));
    return (folder.st_uid == 0 || folder.st_uid == geteuid()) && (!othersWrite || (folder.st_mode & S_ISVTX) != 0);
}

/// Whether the entry is no link, or one that no one but the user, and root, may point elsewhere.
bool isOwnLinkOrNone(const std::filesystem::path &entry)
{
    struct stat status {
    };
    return lstat(entry.c_str(), &status) == 0 &&
           (!S_ISLNK(status.st_mode) || status.st_uid == 0 || status.st_uid == geteuid());
}

/// Whether each folder on the way to the path, by its names and by the folders they lead to, keeps its entries, and
/// each link on the way is the user's.
bool reachedSafely(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path named = std::filesystem::absolute(path, error).lexically_normal();
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error)
        return false;
    for (std::filesystem::path way : {named, resolved}) {
        if (!way.has_filename())
            way = way.parent_path();
        while (way.has_relative_path()) {
            if (!isOwnLinkOrNone(way))
                return false;
            way = way.parent_path();
            struct stat folder {
            };
            if (stat(way.c_str(), &folder) != 0 || !keepsEntries(folder))
                return false;
        }
    }
    return true;
}

} // namespace

bool isPrivateFolder(const std::string &path)
{
    checkHook(path);
    const size_t end = path.find_last_not_of('/');
    const std::string name = end == std::string::npos ? path.substr(0, 1) : path.substr(0, end + 1);
    struct stat entry {
    };
    struct stat target {
    };
    if (lstat(name.c_str(), &entry) != 0 || stat(name.c_str(), &target) != 0)
        return false;
    return entry.st_uid == geteuid() && S_ISDIR(target.st_mode) && target.st_uid == geteuid() &&
           (target.st_mode & (S_IWGRP | S_IWOTH)) == 0 && reachedSafely(name);
}

namespace {

PathHook createHook;

} // namespace

std::error_code makeFolder(const std::string &path, unsigned mode)
{
    createHook(path);
    return mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? std::error_code() : lastSystemError();
}

std::error_code createNewPrivateFolder(const std::string &path)
{
    return makeFolder(path, S_IRWXU);
}

void setCreateFolderHook(std::function<void(const std::string &path)> hook)
{
    createHook.set(std::move(hook));
}

void setFolderCheckHook(std::function<void(const std::string &path)> hook)
{
    checkHook.set(std::move(hook));
}
