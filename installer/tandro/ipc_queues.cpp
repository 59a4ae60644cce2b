#include "installer/tandro/ipc_queues.h"

#include "platform/linux/file_descriptor.h"
#include "platform/path_component.h"
#include "platform/unelevated_start.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

namespace bip = boost::interprocess;

namespace {

/// A queue is the invoking user's alone: an elevated caller maps its memory, so no one else may write it.
constexpr mode_t queueMode = 0600;

/// Hands a queue that this process has just made to the user we act for, when that is not us. The shared-memory
/// folder is open to every user, so its name is resolved once, without following a link, and only a file of our own
/// is changed.
void giveToInvokingUser(const std::string &name)
{
    const std::optional<uid_t> user = invokingUser();
    if (!user || *user == geteuid())
        return;
    // A user that the account list lacks still gets the queue; the group cannot reach it anyway.
    const passwd *account = getpwuid(*user);
    const gid_t group = account ? account->pw_gid : static_cast<gid_t>(-1);
    const FileDescriptor queue(open((ipcSharedDirectory() + name).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {
    };
    if (!queue || fstat(queue.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid())
        return;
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

/// Why a queue that is not there is not opened: an answer for the caller, not a fault to tell.
constexpr std::string_view noQueue = "no queue under the name";

/// Reads `size` bytes at `offset`, all of them or none.
bool readAt(const FileDescriptor &file, void *bytes, size_t size, off_t offset)
{
    return pread(file.get(), bytes, size, offset) == static_cast<ssize_t>(size);
}

/// Why the existing queue object at `path` must not be opened, or nothing when it may be. The dependency would wait
/// without end for a file that is empty or never set up, and the folder is open to every user: so the object is
/// looked at first, without following a link and without blocking, and must be a plain file that is set up and as
/// large as the queue it holds, and one that no one but us and the user we act for can write. A missing object is not
/// opened either: whatever the dependency would find under the name afterwards is not what was looked at.
std::string queueObjectFault(const std::string &path)
{
    const FileDescriptor object(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!object)
        return errno == ENOENT ? std::string(noQueue) : lastSystemError().message();
    for (int check = 0;; ++check) {
        struct stat status {
        };
        if (fstat(object.get(), &status) != 0)
            return lastSystemError().message();
        if (!S_ISREG(status.st_mode))
            return "not a plain file";
        if (const char *fault = untrusted(status))
            return fault;
        const auto size = static_cast<size_t>(status.st_size);
        std::uint32_t state = notSetUp;
        if (size >= headerOffset + sizeof(QueueHeader) && !readAt(object, &state, sizeof state, 0))
            return "cut short while read";
        if (state == setUp) {
            alignas(QueueHeader) std::byte bytes[sizeof(QueueHeader)];
            if (!readAt(object, bytes, sizeof bytes, headerOffset))
                return "cut short while read";
            const QueueHeader &header = *std::launder(reinterpret_cast<const QueueHeader *>(bytes));
            // Each message takes at least its own bytes, which keeps the size asked for below from overflowing.
            const bool fits = header.m_max_num_msg == 0 || header.m_max_msg_size < size / header.m_max_num_msg;
            if (!fits || size < QueueHeader::get_mem_size(header.m_max_msg_size, header.m_max_num_msg))
                return "smaller than the queue it holds";
            return {};
        }
        if (state != notSetUp && state != settingUp)
            return "left broken by its creator";
        if (check == setUpChecks)
            return "never set up";
        std::this_thread::sleep_for(setUpPause);
    }
}

/// Opens the queue that is there, once its object has been found sound.
std::unique_ptr<bip::message_queue> openExisting(const std::string &name)
{
    if (const std::string fault = queueObjectFault(ipcSharedDirectory() + name); !fault.empty()) {
        if (fault != noQueue)
            std::fprintf(stderr, "Tandro: will not open the queue %s: %s\n", name.c_str(), fault.c_str());
        return nullptr;
    }
    return std::make_unique<bip::message_queue>(bip::open_only, name.c_str());
}

/// Creates the queue, or opens the one that is there. True when this call made it.
std::unique_ptr<bip::message_queue> openOrCreate(const std::string &name, bool &created)
{
    try {
        auto queue =
            std::make_unique<bip::message_queue>(bip::create_only, name.c_str(), detail::ipc_manager_imp::capacity,
                                                 detail::ipc_manager_imp::largestMessage, bip::permissions(queueMode));
        created = true;
        return queue;
    } catch (const bip::interprocess_exception &error) {
        if (error.get_error_code() != bip::already_exists_error)
            throw;
    }
    created = false;
    return openExisting(name);
}

} // namespace

std::string ipcSharedDirectory()
{
    return "/dev/shm/";
}

namespace detail {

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
        std::unique_ptr<bip::message_queue> queue;
        if (create) {
            bool created = false;
            queue = openOrCreate(name, created);
            if (created)
                giveToInvokingUser(name);
        } else {
            queue = openExisting(name);
        }
        if (!queue)
            return false;
        m_queues.emplace(name, std::move(queue));
        return true;
    } catch (const std::exception &) {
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
    if (found == m_queues.end() || message.size() > found->second->get_max_msg_size())
        return false;
    try {
        return found->second->try_send(message.data(), message.size(), 0);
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
