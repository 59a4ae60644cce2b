#pragma once

#include "installer/tandro/outbox_file.h"
#include "ios_device/util/delayed_event_loop.h"

#include <atomic>
#include <mutex>
#include <string>

namespace googleanalytics {

/// The installer library's statistics client. Accepted events go into an outbox that is stored at once, so that none
/// is lost when the library stops; the loop sends them one at a time, oldest first, retrying the oldest until a
/// collector takes it. The collector's host, its property id and any authority of its own come from Service.ini;
/// while they are not set, events are dropped.
class ga_mangaer_imp
{
public:
    ga_mangaer_imp();

    /// Reads back the stored outbox and has the loop send it. Call before the loop's thread starts.
    void start(util::event::delayed_event_loop &loop, const std::string &folder);
    /// After this, events are dropped until the next start. Call after the loop's thread has ended.
    void stop();

    void set_enabled(bool enabled) { m_enabled = enabled; }
    [[nodiscard]] bool enabled() const { return m_enabled; }

    /// Puts an event into the outbox, its texts expanded, unless the client is off or not started.
    void track(std::string category, std::string action, std::string label);

    /// Replaces "{udid}", "{osname}", "{edition}", "{version}", "{lang}", "{vendor}" and "{salesman}".
    [[nodiscard]] std::string expandLabel(std::string text) const;

    /// The stored outbox's path while started.
    [[nodiscard]] std::string cacheFile() const;

private:
    /// This computer's id for the collector.
    [[nodiscard]] static std::string machineId();
    /// The body of the loop's tasks: for an event of the outbox, its send, true once it is delivered or no longer
    /// waits; for one without an id, a look at the outbox after an addition.
    bool onTask(const tracking_info_type &event);
    /// Whether a collector answered with success.
    [[nodiscard]] bool send(const tracking_info_type &event) const;

    // With m_lock held.
    void addToCache(tracking_info_type event);
    void removeCached(const std::string &id);
    void sendNext();
    void persistCache() const;

    std::atomic<bool> m_enabled{false};
    std::string m_clientId;
    std::string m_osName;

    mutable std::mutex m_lock;
    util::event::delayed_event_loop *m_loop = nullptr;
    std::string m_folder;
    tracking_list m_outbox;
    /// The event whose send task is in the loop; empty when none is.
    std::string m_pendingId;
};

} // namespace googleanalytics
