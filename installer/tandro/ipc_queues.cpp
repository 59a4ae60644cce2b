#include "installer/tandro/ipc_queues.h"

#include "platform/path_component.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <grp.h>
#include <unistd.h>

#include <sstream>

namespace bip = boost::interprocess;

namespace {

/// Members of this group may read and write the queues, whoever made them.
constexpr const char *sharingGroup = "users";
constexpr mode_t queueMode = 0660;

/// The queue's object lies in the shared-memory folder, where the creator hands it to the sharing group.
void shareWithGroup(const std::string &name)
{
    if (const group *entry = getgrnam(sharingGroup)) [[maybe_unused]]
        const int changed = chown(("/dev/shm/" + name).c_str(), static_cast<uid_t>(-1), entry->gr_gid);
}

} // namespace

IpcQueues &IpcQueues::instance()
{
    // Destroyed when the library is unloaded: that releases only this process's mappings, never a queue.
    static IpcQueues queues;
    return queues;
}

bool IpcQueues::init(const std::string &name, bool create)
{
    if (!isPlainPathComponent(name) || m_queues.contains(name))
        return false;
    try {
        std::unique_ptr<bip::message_queue> queue;
        if (create) {
            queue = std::make_unique<bip::message_queue>(bip::open_or_create, name.c_str(), capacity, largestMessage,
                                                         bip::permissions(queueMode));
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

void IpcQueues::uninit(const std::string &name)
{
    m_queues.erase(name);
}

bool IpcQueues::sendBinary(const std::string &name, std::string_view message)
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

bool IpcQueues::sendProgress(const std::string &name, int first, const std::string &text, int second)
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
