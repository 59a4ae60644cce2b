#include "installer/tandro/ipc_queues.h"

#include "platform/linux/file_descriptor.h"
#include "platform/path_component.h"
#include "platform/unelevated_start.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <fcntl.h>
#include <mqueue.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string_view>

/// A queue this process holds: the kernel's queue, open for sending without waiting, and the sizes it was made with.
/// The kernel keeps the messages, so nothing that another process can write lies in our memory.
struct detail::ipc_manager_imp::Held {
    FileDescriptor queue; // a message-queue descriptor is a file descriptor, closed as one
    size_t largestMessage = 0;
};

namespace {

using Held = detail::ipc_manager_imp::Held;

/// A queue that we make is ours alone until it is handed over: no one else may send to it.
constexpr mode_t queueMode = 0600;
/// The user we act for only reads what we send; whatever it then does to its queue reaches none of our memory.
constexpr mode_t readerMode = 0400;

std::string systemName(const std::string &name)
{
    return ipcSharedDirectory() + name;
}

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
    [[maybe_unused]] const int kept = fchmod(queue.get(), readerMode);
}

/// Why a queue with this status is not one to send to, or nothing when it is: only we, or the user we act for, may
/// own it, and no one else may send to it, so that what its reader takes for ours is ours.
const char *untrusted(const struct stat &status)
{
    const std::optional<uid_t> user = invokingUser();
    if (status.st_uid != geteuid() && (!user || status.st_uid != *user))
        return "owned by another user";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "writable by other users";
    return nullptr;
}

std::optional<Held> held(FileDescriptor queue)
{
    mq_attr attributes{};
    if (mq_getattr(queue.get(), &attributes) != 0)
        return std::nullopt;
    return Held{std::move(queue), static_cast<size_t>(attributes.mq_msgsize)};
}

/// Opens the queue that is there for sending, with the sizes it was made with. With `removeOurs`, a queue of ours
/// that others may send to, one that an earlier version left, is taken away and `removed` set, for the caller to
/// make the queue afresh.
std::optional<Held> openExisting(const std::string &name, bool removeOurs, bool &removed)
{
    FileDescriptor queue(mq_open(systemName(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!queue) {
        if (errno != ENOENT)
            std::fprintf(stderr, "Tandro: will not open the queue %s: %s\n", name.c_str(),
                         lastSystemError().message().c_str());
        return std::nullopt;
    }
    struct stat status {
    };
    const char *fault = fstat(queue.get(), &status) == 0 ? untrusted(status) : "cannot be looked at";
    if (!fault)
        return held(std::move(queue));
    // The queues' namespace is sticky: no one else can have put another queue under a name of ours meanwhile.
    if (removeOurs && status.st_uid == geteuid() && mq_unlink(systemName(name).c_str()) == 0) {
        removed = true;
        return std::nullopt;
    }
    std::fprintf(stderr, "Tandro: will not open the queue %s: %s\n", name.c_str(), fault);
    return std::nullopt;
}

/// Makes the queue under the name, as large as the system lets us: a caller without the right to exceed the
/// system's limits gets fewer messages. Nothing when the name is taken or the queue cannot be made.
std::optional<Held> createQueue(const std::string &name, bool &taken)
{
    for (auto capacity = static_cast<long>(detail::ipc_manager_imp::capacity); capacity > 0; capacity /= 2) {
        mq_attr attributes{};
        attributes.mq_maxmsg = capacity;
        attributes.mq_msgsize = static_cast<long>(detail::ipc_manager_imp::largestMessage);
        FileDescriptor queue(mq_open(systemName(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC,
                                     queueMode, &attributes));
        if (queue) {
            giveToInvokingUser(queue);
            return held(std::move(queue));
        }
        // Too many messages for the system's limit, or for the room its maker may take.
        if (errno != EINVAL && errno != EMFILE) {
            taken = errno == EEXIST;
            if (!taken)
                std::fprintf(stderr, "Tandro: could not make the queue %s: %s\n", name.c_str(),
                             lastSystemError().message().c_str());
            return std::nullopt;
        }
    }
    std::fprintf(stderr, "Tandro: could not make the queue %s: the system allows no such queue\n", name.c_str());
    return std::nullopt;
}

/// Creates the queue, or opens the one that is there.
std::optional<Held> openOrCreate(const std::string &name)
{
    bool taken = false;
    if (std::optional<Held> made = createQueue(name, taken))
        return made;
    if (!taken)
        return std::nullopt;
    bool removed = false;
    std::optional<Held> found = openExisting(name, true, removed);
    return removed ? createQueue(name, taken) : std::move(found);
}

} // namespace

std::string ipcSharedDirectory()
{
    return "/";
}

namespace detail {

ipc_manager_imp::ipc_manager_imp() = default;
ipc_manager_imp::~ipc_manager_imp() = default;

ipc_manager_imp &ipc_manager_imp::instance()
{
    // Unloading the library closes the queues it holds; the queues themselves stay for their other users.
    static ipc_manager_imp queues;
    return queues;
}

bool ipc_manager_imp::init(const std::string &name, bool create)
{
    if (!isPlainPathComponent(name) || m_queues.contains(name))
        return false;
    bool removed = false;
    std::optional<Held> held = create ? openOrCreate(name) : openExisting(name, false, removed);
    if (!held)
        return false;
    m_queues.emplace(name, std::make_unique<Held>(std::move(*held)));
    return true;
}

void ipc_manager_imp::uninit(const std::string &name)
{
    m_queues.erase(name);
}

bool ipc_manager_imp::sendBinary(const std::string &name, std::string_view message)
{
    const auto found = m_queues.find(name);
    if (found == m_queues.end() || message.size() > found->second->largestMessage)
        return false;
    // The queue was opened not to wait: a full one refuses the message at once.
    return mq_send(found->second->queue.get(), message.data(), message.size(), 0) == 0;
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
