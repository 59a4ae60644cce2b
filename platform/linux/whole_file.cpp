#include "platform/whole_file.h"

#include "platform/held_file.h"
#include "platform/linux/file_descriptor.h"
#include "platform/path_hook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

/// The rest of an open file, of at most `largest` bytes: reading stops one byte past the limit, so that a file that
/// grows meanwhile is refused like a large one, with EFBIG.
std::optional<std::string> readAtMost(int file, std::size_t largest)
{
    std::string content(largest + 1, '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t count = TEMP_FAILURE_RETRY(read(file, content.data() + done, content.size() - done));
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    if (done > largest) {
        errno = EFBIG;
        return std::nullopt;
    }
    content.resize(done);
    return content;
}

/// Whether an open file is a regular one, looked at into `status`; errno set where it is not.
bool isRegular(int file, struct stat &status)
{
    if (fstat(file, &status) != 0)
        return false;
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return true;
}

/// Opens a regular file for reading, and looks at what was opened; none, with errno set, for anything else.
FileDescriptor openRegularFile(const std::string &path, int flags, struct stat &status)
{
    // Without O_NONBLOCK, opening a pipe would wait for its writer.
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags));
    return file && isRegular(file.get(), status) ? std::move(file) : FileDescriptor();
}

} // namespace

std::optional<std::string> readFileBytes(const std::string &path, FileLinks links)
{
    struct stat status {
    };
    const FileDescriptor file = openRegularFile(path, links == FileLinks::Refuse ? O_NOFOLLOW : 0, status);
    if (!file)
        return std::nullopt;

    std::string content;
    content.reserve(static_cast<size_t>(status.st_size));
    std::array<char, 65536> block;
    while (const ssize_t count = TEMP_FAILURE_RETRY(read(file.get(), block.data(), block.size()))) {
        if (count < 0)
            return std::nullopt;
        content.append(block.data(), static_cast<size_t>(count));
    }
    return content;
}

std::optional<FilePart> readFilePart(const std::string &path, std::int64_t offset, std::size_t count)
{
    struct stat status {
    };
    // A held file is read through the descriptor that holds it, not opened again through the process's link.
    const int held = HeldFile::descriptorOf(path);
    const FileDescriptor opened = held >= 0 ? FileDescriptor() : openRegularFile(path, 0, status);
    const int file = held >= 0 ? held : opened.get();
    if (held >= 0 ? !isRegular(held, status) : !opened)
        return std::nullopt;
    FilePart part{std::string(count, '\0'), status.st_size};
    std::size_t done = 0;
    while (done < count) {
        const ssize_t read = TEMP_FAILURE_RETRY(pread(file, part.bytes.data() + done, count - done,
                                                      static_cast<off_t>(offset + static_cast<std::int64_t>(done))));
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        done += static_cast<std::size_t>(read);
    }
    part.bytes.resize(done);
    return part;
}

std::optional<std::string> readTrustedFile(const std::string &path, std::size_t largest)
{
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat status {
    };
    if (!file || fstat(file.get(), &status) != 0)
        return std::nullopt;
    const bool ours = status.st_uid == 0 || status.st_uid == geteuid();
    // Write bits of the group also stand for any user or group that an access list names.
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!S_ISREG(status.st_mode) || !ours || status.st_nlink != 1 || othersWrite ||
        static_cast<std::uint64_t>(status.st_size) > largest) {
        errno = EPERM;
        return std::nullopt;
    }
    return readAtMost(file.get(), largest);
}

std::optional<FileSnapshot> readRegularFile(const std::string &path, std::size_t largest)
{
    struct stat status {
    };
    const FileDescriptor file = openRegularFile(path, O_NOFOLLOW, status);
    if (!file)
        return std::nullopt;
    if (static_cast<std::uint64_t>(status.st_size) > largest) {
        errno = EFBIG;
        return std::nullopt;
    }
    std::optional<std::string> content = readAtMost(file.get(), largest);
    if (!content)
        return std::nullopt;
    return FileSnapshot{std::move(*content), static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
}

namespace {

PathHook replaceHook;

void giveBack(int file, const FileOwner &owner)
{
    // Only root may give a file away; anyone else keeps it, with the old group where it is a member of that group.
    if (fchown(file, owner.user, owner.group) != 0)
        (void)fchown(file, static_cast<uid_t>(-1), owner.group);
}

} // namespace

std::error_code replaceFile(const std::string &path, std::string_view content, FileReaders readers)
{
    return replaceFileInPieces(
        path, [content](const FilePieceWriter &write) { return write(content); }, readers);
}

std::error_code replaceFileInPieces(const std::string &path,
                                    const std::function<std::error_code(const FilePieceWriter &)> &fill,
                                    FileReaders readers)
{
    std::string temporaryPath = path + ".XXXXXX";
    const FileDescriptor file(mkostemp(temporaryPath.data(), O_CLOEXEC));
    if (!file)
        return lastSystemError();

    // The mode is the new file's before it takes the name: a change by name could reach what someone put there.
    std::error_code error;
    if (readers == FileReaders::Everyone && fchmod(file.get(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0)
        error = lastSystemError();
    struct stat old {
    };
    if (readers == FileReaders::AsBefore && lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        giveBack(file.get(), {old.st_uid, old.st_gid});
        // No set-id bit is carried over.
        if (fchmod(file.get(), old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0)
            error = lastSystemError();
    }
    if (!error)
        error = fill([&file](std::string_view piece) { return file.writeAll(piece); });
    if (!error)
        replaceHook(path);
    if (!error && (fsync(file.get()) != 0 || std::rename(temporaryPath.c_str(), path.c_str()) != 0))
        error = lastSystemError();
    if (error)
        unlink(temporaryPath.c_str());
    return error;
}

void setReplaceFileHook(std::function<void(const std::string &path)> hook)
{
    replaceHook.set(std::move(hook));
}

std::optional<FileOwner> ownerOf(const std::string &path)
{
    struct stat status {
    };
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileOwner{status.st_uid, status.st_gid};
}

void giveBack(const std::string &path, const FileOwner &owner)
{
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat status {
    };
    if (file && fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_uid != owner.user || status.st_gid != owner.group))
        giveBack(file.get(), owner);
}
