#include "installer/tandro/ipc_queues.h"

#include "platform/linux/file_descriptor.h"
#include "platform/path_component.h"
#include "platform/unelevated_start.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

namespace bip = boost::interprocess;

/// A queue this process holds: the dependency's mapping of it, its object held open beside it, and how many bytes
/// of the object the queue writes to.
struct detail::ipc_manager_imp::Held {
    std::unique_ptr<bip::message_queue> queue;
    FileDescriptor object;
    size_t size = 0;
};

namespace {

using Held = detail::ipc_manager_imp::Held;

/// A queue is the invoking user's alone: an elevated caller maps its memory, so no one else may write it.
constexpr mode_t queueMode = 0600;

/// Hands a queue that this process has just made to the user we act for, when that is not us.
void giveToInvokingUser(const FileDescriptor &queue)
{
    const std::optional<uid_t> user = invokingUser();
    if (!user || *user == geteuid())
        return;
    // A user that the account list lacks still gets the queue; the group cannot reach it anyway.
    const passwd *account = getpwuid(*user);
    const gid_t group = account ? account->pw_gid : static_cast<gid_t>(-1);
    [[maybe_unused]] const int given = fchown(queue.get(), *user, group);
    [[maybe_unused]] const int kept = fchmod(queue.get(), queueMode);
}

/// Why a queue's object with this status is not one that we may map, or nothing when it is: only we, or the user we
/// act for, may own it, and no one else may write it, also not through another name of the file.
const char *untrusted(const struct stat &status)
{
    const std::optional<uid_t> user = invokingUser();
    if (status.st_uid != geteuid() && (!user || status.st_uid != *user))
        return "owned by another user";
    // Write bits of the group also stand for any user or group that an access list names.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "writable by other users";
    if (status.st_nlink != 1)
        return "known under another name too";
    return nullptr;
}

/// The dependency's own layout of a queue's object: a word that tells how far its creator has set it up, then, from
/// `headerOffset`, the queue's header.
using QueueHeader = bip::ipcdetail::mq_hdr_t<bip::offset_ptr<void>>;
constexpr size_t headerOffset = bip::ipcdetail::managed_open_or_create_impl<bip::shared_memory_object, 0, true,
                                                                            false>::ManagedOpenOrCreateUserOffset;
enum SetUpState : std::uint32_t { notSetUp, settingUp, setUp };

/// How long a creator that is still setting its queue up is waited for: this many short pauses.
constexpr int setUpChecks = 100;
constexpr auto setUpPause = std::chrono::milliseconds(10);

/// What looking at an existing queue object found: why it must not be opened, or how many of its bytes the queue
/// uses; and whether the object is ours, so that we may take it away.
struct Finding {
    std::string fault;
    size_t size = 0;
    bool ours = false;
};

/// Takes the folder's room for the bytes that the queue writes to now: a queue whose file is only sized would kill us
/// with a signal at a write that finds the folder filled, by anyone.
std::error_code reserve(const FileDescriptor &object, size_t size)
{
    const int error = posix_fallocate(object.get(), 0, static_cast<off_t>(size));
    return {error, std::generic_category()};
}

/// Reads `size` bytes at `offset`, all of them or none.
bool readAt(const FileDescriptor &file, void *bytes, size_t size, off_t offset)
{
    return pread(file.get(), bytes, size, offset) == static_cast<ssize_t>(size);
}

/// Whether the existing queue `object` may be opened. The dependency would wait without end for a file that is empty
/// or never set up, and the folder is open to every user: so the object is looked at first, opened without following
/// a link and without blocking, and must be a plain file that is set up and as large as the queue it holds, and one
/// that no one but us and the user we act for can write.
Finding queueObjectFault(const FileDescriptor &object)
{
    for (int check = 0;; ++check) {
        struct stat status {
        };
        if (fstat(object.get(), &status) != 0)
            return {lastSystemError().message()};
        if (!S_ISREG(status.st_mode))
            return {"not a plain file"};
        const bool ours = status.st_uid == geteuid();
        if (const char *fault = untrusted(status))
            return {fault, 0, ours};
        const auto size = static_cast<size_t>(status.st_size);
        std::uint32_t state = notSetUp;
        if (size >= headerOffset + sizeof(QueueHeader) && !readAt(object, &state, sizeof state, 0))
            return {"cut short while read", 0, ours};
        if (state == setUp) {
            alignas(QueueHeader) std::byte bytes[sizeof(QueueHeader)];
            if (!readAt(object, bytes, sizeof bytes, headerOffset))
                return {"cut short while read", 0, ours};
            const QueueHeader &header = *std::launder(reinterpret_cast<const QueueHeader *>(bytes));
            // Each message takes at least its own bytes, which keeps the size asked for below from overflowing.
            const bool fits = header.m_max_num_msg == 0 || header.m_max_msg_size < size / header.m_max_num_msg;
            const size_t used = fits ? QueueHeader::get_mem_size(header.m_max_msg_size, header.m_max_num_msg) : 0;
            if (!fits || size < used)
                return {"smaller than the queue it holds", 0, ours};
            return {{}, used, ours};
        }
        if (state != notSetUp && state != settingUp)
            return {"left broken by its creator", 0, ours};
        if (check == setUpChecks)
            return {"never set up", 0, ours};
        std::this_thread::sleep_for(setUpPause);
    }
}

/// The dependency's queue in the object that is open as `object`. The dependency opens a queue only by its name, which
/// the object's owner may give to another file at any time; so it is handed a fresh name of the checked file, known
/// for as long as it takes to open it. Should we die in between, the extra name makes the file one that is refused.
std::unique_ptr<bip::message_queue> openChecked(const FileDescriptor &object)
{
    std::uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        throw std::system_error(lastSystemError(), "cannot name the queue");
    char name[40];
    std::snprintf(name, sizeof name, "lumeno-opening-%016llx", static_cast<unsigned long long>(random));
    const std::string self = "/proc/self/fd/" + std::to_string(object.get());
    const std::string path = ipcSharedDirectory() + name;
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
        throw std::system_error(lastSystemError(), "cannot name the queue");
    try {
        auto queue = std::make_unique<bip::message_queue>(bip::open_only, name);
        unlink(path.c_str());
        return queue;
    } catch (...) {
        unlink(path.c_str());
        throw;
    }
}

/// Opens the queue that is there, once its object has been found sound and its room taken. A missing object is not
/// opened: whatever the dependency would find under the name afterwards is not what was looked at. With
/// `removeOurs`, an object of ours that is unsound, one that an earlier version or a maker that died left, is taken
/// away and `removed` set, for the caller to make the queue afresh.
std::optional<Held> openExisting(const std::string &name, bool removeOurs, bool &removed)
{
    const std::string path = ipcSharedDirectory() + name;
    FileDescriptor object(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!object) {
        if (errno != ENOENT)
            std::fprintf(stderr, "Tandro: will not open the queue %s: %s\n", name.c_str(),
                         lastSystemError().message().c_str());
        return std::nullopt;
    }
    Finding found = queueObjectFault(object);
    if (found.fault.empty()) {
        if (const std::error_code error = reserve(object, found.size))
            found.fault = "no room for its messages: " + error.message();
    } else if (removeOurs && found.ours) {
        // The folder's sticky bit lets no one else put another file under a name of ours.
        removed = unlink(path.c_str()) == 0;
        if (removed)
            return std::nullopt;
    }
    if (!found.fault.empty()) {
        std::fprintf(stderr, "Tandro: will not open the queue %s: %s\n", name.c_str(), found.fault.c_str());
        return std::nullopt;
    }
    return Held{openChecked(object), std::move(object), found.size};
}

/// Makes the queue's object under the name and sets the queue up in it, its room taken first: the dependency would
/// only size the file, and a folder that another user has filled would kill us with a signal at its first write.
/// Nothing when the name is taken; throws, leaving nothing under the name, when the queue cannot be made.
std::optional<Held> createReserved(const std::string &name)
{
    const std::string path = ipcSharedDirectory() + name;
    FileDescriptor object(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, queueMode));
    if (!object) {
        if (errno == EEXIST)
            return std::nullopt;
        throw std::system_error(lastSystemError(), "cannot make the queue");
    }
    const size_t size =
        QueueHeader::get_mem_size(detail::ipc_manager_imp::largestMessage, detail::ipc_manager_imp::capacity);
    try {
        if (const std::error_code error = reserve(object, size))
            throw std::system_error(error, "no room for the queue");
        void *memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, object.get(), 0);
        if (memory == MAP_FAILED)
            throw std::system_error(lastSystemError(), "cannot map the queue");
        // The dependency's own steps, which tell an opener to wait until the header is there.
        std::atomic_ref<std::uint32_t> state(*static_cast<std::uint32_t *>(memory));
        state.store(settingUp);
        try {
            new (static_cast<char *>(memory) + headerOffset)
                QueueHeader(detail::ipc_manager_imp::capacity, detail::ipc_manager_imp::largestMessage);
        } catch (...) {
            munmap(memory, size);
            throw;
        }
        state.store(setUp);
        munmap(memory, size);
        Held held{std::make_unique<bip::message_queue>(bip::open_only, name.c_str()), std::move(object), size};
        giveToInvokingUser(held.object);
        return held;
    } catch (...) {
        // No one else may take a file of ours from the sticky folder, so the name is still this object's.
        unlink(path.c_str());
        throw;
    }
}

/// Creates the queue, or opens the one that is there.
std::optional<Held> openOrCreate(const std::string &name)
{
    if (std::optional<Held> made = createReserved(name))
        return made;
    bool removed = false;
    std::optional<Held> found = openExisting(name, true, removed);
    return removed ? createReserved(name) : std::move(found);
}

} // namespace

std::string ipcSharedDirectory()
{
    return "/dev/shm/";
}

namespace detail {

ipc_manager_imp::ipc_manager_imp() = default;
ipc_manager_imp::~ipc_manager_imp() = default;

ipc_manager_imp &ipc_manager_imp::instance()
{
    // Unloading the library unmaps the queues it holds; the queues themselves stay for their other users.
    static ipc_manager_imp queues;
    return queues;
}

bool ipc_manager_imp::init(const std::string &name, bool create)
{
    if (!isPlainPathComponent(name) || m_queues.contains(name))
        return false;
    try {
        bool removed = false;
        std::optional<Held> held = create ? openOrCreate(name) : openExisting(name, false, removed);
        if (!held)
            return false;
        m_queues.emplace(name, std::make_unique<Held>(std::move(*held)));
        return true;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "Tandro: could not open the queue %s: %s\n", name.c_str(), error.what());
        return false;
    }
}

void ipc_manager_imp::uninit(const std::string &name)
{
    m_queues.erase(name);
}

bool ipc_manager_imp::sendBinary(const std::string &name, std::string_view message)
{
    const auto found = m_queues.find(name);
    if (found == m_queues.end())
        return false;
    // The user we act for may cut its queue short, and a touch of the queue past the end would kill us with a
    // signal. This check only narrows that to a cut made between it and the send.
    struct stat status {
    };
    if (fstat(found->second->object.get(), &status) != 0 || static_cast<size_t>(status.st_size) < found->second->size)
        return false;
    if (message.size() > found->second->queue->get_max_msg_size())
        return false;
    try {
        return found->second->queue->try_send(message.data(), message.size(), 0);
    } catch (const std::exception &) {
        return false;
    }
}

bool ipc_manager_imp::sendProgress(const std::string &name, int first, const std::string &text, int second)
{
    std::ostringstream stream;
    try {
        boost::archive::binary_oarchive archive(stream);
        const progress_data record{first, second, text};
        archive << record;
    } catch (const boost::archive::archive_exception &) {
        return false; // nothing is sent for a record that could not be written
    }
    return sendBinary(name, stream.str());
}

} // namespace detail
