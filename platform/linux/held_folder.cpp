#include "platform/held_folder.h"

#include "platform/linux/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <utility>

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

/// Opens the entry `name` of the open folder `parent` as a folder of the caller's, made when missing.
HeldFolder::State openOwnFolder(const FileDescriptor &parent, const std::string &name, FileDescriptor &opened,
                                std::error_code &error)
{
    // The mode is the one a folder of the user's gets anywhere: what the user's umask leaves of all.
    if (mkdirat(parent.get(), name.c_str(), S_IRWXU | S_IRWXG | S_IRWXO) != 0 && errno != EEXIST) {
        error = lastSystemError();
        return HeldFolder::State::Unusable;
    }
    opened = FileDescriptor(openat(parent.get(), name.c_str(), folderFlags | O_NOFOLLOW));
    struct stat status {
    };
    if (!opened) {
        error = lastSystemError();
        // A link is refused whatever it points at, as is anything of another user's in the folder's place.
        const bool planted = fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                             (S_ISLNK(status.st_mode) || status.st_uid != geteuid());
        return planted ? HeldFolder::State::Refused : HeldFolder::State::Unusable;
    }
    if (fstat(opened.get(), &status) != 0) {
        error = lastSystemError();
        return HeldFolder::State::Unusable;
    }
    if (status.st_uid != geteuid()) {
        error = std::make_error_code(std::errc::permission_denied);
        return HeldFolder::State::Refused;
    }
    return HeldFolder::State::Open;
}

} // namespace

HeldFolder HeldFolder::open(const std::string &chosen, const std::vector<std::string> &below)
{
    HeldFolder folder;
    folder.m_shownPath = chosen;
    for (const std::string &name : below)
        folder.m_shownPath += '/' + name;
    // The chosen folder is made when missing, as the user may choose anything there.
    std::error_code missing;
    std::filesystem::create_directories(chosen, missing);
    FileDescriptor current(::open(chosen.c_str(), folderFlags));
    if (!current) {
        folder.m_error = lastSystemError();
        return folder;
    }
    for (const std::string &name : below) {
        FileDescriptor next;
        folder.m_state = openOwnFolder(current, name, next, folder.m_error);
        if (folder.m_state != State::Open)
            return folder;
        current = std::move(next);
    }
    folder.m_state = State::Open;
    folder.m_descriptor = current.release();
    return folder;
}

HeldFolder::HeldFolder(HeldFolder &&other) noexcept
    : m_state(other.m_state),
      m_error(other.m_error),
      m_shownPath(std::move(other.m_shownPath)),
      m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

HeldFolder &HeldFolder::operator=(HeldFolder &&other) noexcept
{
    std::swap(m_state, other.m_state);
    std::swap(m_error, other.m_error);
    std::swap(m_shownPath, other.m_shownPath);
    std::swap(m_descriptor, other.m_descriptor);
    return *this;
}

HeldFolder::~HeldFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::string HeldFolder::writePath() const
{
    // The process's link to an open folder names that folder itself: a path through it is not looked up again by
    // the names it was reached by.
    return m_descriptor < 0 ? std::string() : "/proc/self/fd/" + std::to_string(m_descriptor);
}
