#include "platform/folder_grant.h"

#include "platform/linux/file_descriptor.h"

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <climits>
#include <memory>
#include <optional>
#include <utility>

namespace {

using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, decltype([](acl_t acl) { acl_free(acl); })>;

constexpr const char *deniedUser = "nobody";
constexpr const char *deniedGroup = "nogroup";
/// No folder that can be reached by its path lies deeper: one that a member of the group nested further is not
/// walked into, so that it cannot exhaust the stack of the walk.
constexpr int deepestLevel = PATH_MAX / 2;

struct Trustees {
    gid_t allowed;
    std::optional<uid_t> deniedUserId;
    std::optional<gid_t> deniedGroupId;
    std::optional<std::pair<dev_t, ino_t>> spared; // a folder that no grant reaches
    uid_t folderOwner;                             // the owner of the folder granted, who may own its files
    std::size_t entriesLeft = mostGrantedEntries;  // what the rest of the walk may still look at
};

/// Whether a regular file below the folder is one to grant: its only name is this one, and it is the folder owner's
/// or the caller's. A file that another user put there, or linked there from elsewhere, keeps its rights.
bool isGrantedFile(const struct stat &file, const Trustees &trustees)
{
    return file.st_nlink == 1 && (file.st_uid == trustees.folderOwner || file.st_uid == geteuid());
}

std::optional<gid_t> groupId(const char *name)
{
    const group *entry = getgrnam(name);
    return entry ? std::optional<gid_t>(entry->gr_gid) : std::nullopt;
}

std::optional<uid_t> userId(const char *name)
{
    const passwd *entry = getpwnam(name);
    return entry ? std::optional<uid_t>(entry->pw_uid) : std::nullopt;
}

/// Sets the entry of one named user or group, replacing an earlier one of the same qualifier.
bool setEntry(acl_t *acl, acl_tag_t tag, id_t id, bool read, bool write, bool search)
{
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(*acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t existing;
        acl_get_tag_type(entry, &existing);
        if (existing == tag) {
            void *qualifier = acl_get_qualifier(entry);
            const bool same = qualifier && *static_cast<id_t *>(qualifier) == id;
            acl_free(qualifier);
            if (same) {
                acl_delete_entry(*acl, entry);
                break;
            }
        }
    }
    acl_permset_t permissions;
    if (acl_create_entry(acl, &entry) != 0 || acl_set_tag_type(entry, tag) != 0 || acl_set_qualifier(entry, &id) != 0 ||
        acl_get_permset(entry, &permissions) != 0 || acl_clear_perms(permissions) != 0)
        return false;
    return (!read || acl_add_perm(permissions, ACL_READ) == 0) &&
           (!write || acl_add_perm(permissions, ACL_WRITE) == 0) &&
           (!search || acl_add_perm(permissions, ACL_EXECUTE) == 0);
}

/// The list with the shared entries added; null when the system refuses.
Acl withTrustees(acl_t acl, const Trustees &trustees, bool isFolder)
{
    if (!acl)
        return nullptr;
    // Each call may move the list, so it is owned only once all are done.
    bool set = setEntry(&acl, ACL_GROUP, trustees.allowed, true, true, isFolder);
    if (trustees.deniedUserId)
        set = set && setEntry(&acl, ACL_USER, *trustees.deniedUserId, false, false, false);
    if (trustees.deniedGroupId)
        set = set && setEntry(&acl, ACL_GROUP, *trustees.deniedGroupId, false, false, false);
    set = set && acl_calc_mask(&acl) == 0;
    Acl owned(acl);
    return set ? std::move(owned) : nullptr;
}

/// Grants one opened entry; a folder also gets the entries that what is created in it inherits.
std::error_code grantOpened(int descriptor, bool isFolder, const Trustees &trustees)
{
    Acl access = withTrustees(acl_get_fd(descriptor), trustees, isFolder);
    if (!access || acl_set_fd(descriptor, access.get()) != 0)
        return access ? lastSystemError() : std::make_error_code(std::errc::operation_not_supported);
    if (!isFolder)
        return {};
    // The opened folder, by a name that no one can redirect.
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    Acl defaults = withTrustees(acl_get_file(self.c_str(), ACL_TYPE_ACCESS), trustees, true);
    if (!defaults || acl_set_file(self.c_str(), ACL_TYPE_DEFAULT, defaults.get()) != 0)
        return lastSystemError();
    return {};
}

std::error_code grantTree(int folder, Trustees &trustees, int level = 0)
{
    if (std::error_code error = grantOpened(folder, true, trustees))
        return error;
    const int listed = dup(folder);
    DIR *entries = listed < 0 ? nullptr : fdopendir(listed);
    if (!entries)
        return lastSystemError();
    std::error_code result;
    while (const dirent *entry = readdir(entries)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // Members of the group may fill the folder: what they planted past the limit keeps its rights.
        if (trustees.entriesLeft == 0) {
            result = std::make_error_code(std::errc::result_out_of_range);
            break;
        }
        --trustees.entriesLeft;
        struct stat status {
        };
        if (fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)))
            continue; // links, sockets and devices are left alone
        const FileDescriptor child(
            openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        struct stat opened {
        };
        if (!child || fstat(child.get(), &opened) != 0 || opened.st_ino != status.st_ino ||
            opened.st_dev != status.st_dev || trustees.spared == std::pair(opened.st_dev, opened.st_ino) ||
            (S_ISREG(opened.st_mode) && !isGrantedFile(opened, trustees)))
            continue;
        if (S_ISDIR(opened.st_mode) && level == deepestLevel) {
            if (!result)
                result = std::make_error_code(std::errc::filename_too_long);
            continue;
        }
        const std::error_code error = S_ISDIR(opened.st_mode) ? grantTree(child.get(), trustees, level + 1)
                                                              : grantOpened(child.get(), false, trustees);
        if (error && !result)
            result = error;
    }
    closedir(entries);
    return result;
}

} // namespace

std::error_code grantFolderAccess(const std::string &folder, const std::string &group)
{
    // A name that ends in "/" would have its last link followed despite O_NOFOLLOW.
    const size_t end = folder.find_last_not_of('/');
    const std::string name = end == std::string::npos ? folder.substr(0, 1) : folder.substr(0, end + 1);
    const FileDescriptor opened(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened)
        return lastSystemError();
    return grantOpenedFolderAccess(opened.get(), group);
}

std::error_code grantOpenedFolderAccess(int folder, const std::string &group, int spared)
{
    const std::optional<gid_t> allowed = groupId(group.c_str());
    if (!allowed)
        return std::make_error_code(std::errc::invalid_argument);
    struct stat folderStatus {
    };
    if (fstat(folder, &folderStatus) != 0)
        return lastSystemError();
    Trustees trustees{*allowed, userId(deniedUser), groupId(deniedGroup), std::nullopt, folderStatus.st_uid};
    struct stat sparedStatus {
    };
    if (spared >= 0) {
        if (fstat(spared, &sparedStatus) != 0)
            return lastSystemError();
        trustees.spared = std::pair(sparedStatus.st_dev, sparedStatus.st_ino);
    }
    return grantTree(folder, trustees);
}

std::error_code withholdFolderWrites(int folder)
{
    struct stat status {
    };
    if (fstat(folder, &status) != 0)
        return lastSystemError();
    // With access-control entries, the group's bits are their mask, so this already limits every named entry.
    if (fchmod(folder, status.st_mode & 07777 & ~(S_IWGRP | S_IWOTH)) != 0)
        return lastSystemError();
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    for (const acl_type_t type : {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT}) {
        Acl acl(acl_get_file(self.c_str(), type));
        if (!acl)
            return errno == ENOTSUP ? std::error_code() : lastSystemError();
        acl_entry_t entry;
        for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl.get(), which, &entry) == 1; which = ACL_NEXT_ENTRY) {
            acl_tag_t tag;
            acl_permset_t permissions;
            if (acl_get_tag_type(entry, &tag) == 0 && tag != ACL_USER_OBJ && acl_get_permset(entry, &permissions) == 0)
                acl_delete_perm(permissions, ACL_WRITE);
        }
        if (acl_entries(acl.get()) > 0 && acl_set_file(self.c_str(), type, acl.get()) != 0)
            return lastSystemError();
    }
    return {};
}
