#pragma once

#include "tools/fake_phone/plist_value.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fake_phone {

/// One request that reached the phone or its daemon. `channel` is "usbmuxd", "lockdown" or the service's name;
/// `name` is the message type, the lockdown request, the service command or, for the backup service's
/// "DLMessageProcessMessage", its "MessageName".
struct Request {
    std::string channel;
    std::string name;
    Plist body;
};

/// A file that the host sent when the phone asked for it; `error` holds the host's error text instead.
struct SentFile {
    std::string path;
    std::string content;
    std::optional<std::string> error;
};

/// Everything that the host sent, in order, so that a test can assert on it. Safe from any thread.
class RequestLog
{
public:
    void add(std::string channel, std::string name, const Plist &body);
    void addFile(SentFile file);
    /// Called with each request as it is logged, on the thread that serves it and before the phone answers it, so
    /// that a test may act at that very moment: unplug the phone, or make that answer fail. Nothing stops watching.
    void watch(std::function<void(const Request &)> watcher);

    [[nodiscard]] std::vector<Request> requests() const;
    [[nodiscard]] std::vector<std::string> names(const std::string &channel) const;
    /// The last request of that name on that channel.
    [[nodiscard]] std::optional<Request> last(const std::string &channel, const std::string &name) const;
    [[nodiscard]] std::vector<SentFile> files() const;

    /// Waits until `condition` holds for the requests, or the time is up; says which.
    [[nodiscard]] bool waitFor(const std::function<bool(const std::vector<Request> &)> &condition,
                               std::chrono::milliseconds limit) const;
    /// Waits until a request of that name has arrived on that channel, after the first `after` requests: a phone
    /// used before has the earlier ones logged still.
    [[nodiscard]] bool waitFor(const std::string &channel, const std::string &name, std::chrono::milliseconds limit,
                               std::size_t after = 0) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Request> m_requests;
    std::vector<SentFile> m_files;
    std::shared_ptr<const std::function<void(const Request &)>> m_watcher;
};

} // namespace fake_phone
