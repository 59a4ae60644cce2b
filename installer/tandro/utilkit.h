#pragma once

#include "installer/tandro/ga_mangaer_imp.h"
#include "ios_device/util/delayed_event_loop.h"

#include <boost/thread/thread.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace detail {

/// What stands behind the statistics functions of the library: the client and the loop that sends for it. The
/// loop's thread ends with this object, when the library is unloaded.
class utilkit
{
public:
    [[nodiscard]] static utilkit &instance();

    utilkit() = default;
    ~utilkit() { uninit(); }
    utilkit(const utilkit &) = delete;
    utilkit &operator=(const utilkit &) = delete;

    /// Starts sending the stored events, and switches the client on. Once running, only switches it on.
    void init();
    /// Stops the loop, waiting for a send in progress; what is not delivered stays stored.
    void uninit();
    /// Writes the choice to "KSConfig.ini" and switches the client.
    void enable(bool enabled);
    void track(std::string category, std::string action, std::string label);

private:
    std::mutex m_lock;
    boost::thread_group m_group;
    std::unique_ptr<util::event::delayed_event_loop> m_loop;
    googleanalytics::ga_mangaer_imp m_client;
};

} // namespace detail
