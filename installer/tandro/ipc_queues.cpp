#include "installer/tandro/ipc_queues.h"

#include "platform/linux/file_descriptor.h"
#include "platform/path_component.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace bip = boost::interprocess;

namespace {

/// Members of this group may read and write the queues, whoever made them.
constexpr const char *sharingGroup = "users";
constexpr mode_t queueMode = 0660;

/// Hands a queue that this process has just made to the sharing group. The shared-memory folder is open to every
/// user, so its name is resolved once, without following a link, and only a file of our own is changed.
void shareWithGroup(const std::string &name)
{
    const group *entry = getgrnam(sharingGroup);
    if (!entry)
        return;
    const FileDescriptor queue(open((ipcSharedDirectory() + name).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {
    };
    if (!queue || fstat(queue.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid())
        return;
    [[maybe_unused]] const int regrouped = fchown(queue.get(), static_cast<uid_t>(-1), entry->gr_gid);
    [[maybe_unused]] const int shared = fchmod(queue.get(), queueMode);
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
    return std::make_unique<bip::message_queue>(bip::open_only, name.c_str());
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
                shareWithGroup(name);
        } else {
            queue = std::make_unique<bip::message_queue>(bip::open_only, name.c_str());
        }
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
