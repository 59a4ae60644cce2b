#include "tools/fake_phone/request_log.h"

#include <algorithm>

namespace fake_phone {

void RequestLog::add(std::string channel, std::string name, const Plist &body)
{
    Request request{std::move(channel), std::move(name), body};
    std::shared_ptr<const std::function<void(const Request &)>> watcher;
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        watcher = m_watcher;
    }
    m_changed.notify_all();
    if (watcher)
        (*watcher)(request);
}

void RequestLog::watch(std::function<void(const Request &)> watcher)
{
    const std::lock_guard lock(m_mutex);
    m_watcher = watcher ? std::make_shared<const std::function<void(const Request &)>>(std::move(watcher)) : nullptr;
}

void RequestLog::addFile(SentFile file)
{
    {
        const std::lock_guard lock(m_mutex);
        m_files.push_back(std::move(file));
    }
    m_changed.notify_all();
}

std::vector<Request> RequestLog::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> RequestLog::names(const std::string &channel) const
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> result;
    for (const auto &request : m_requests) {
        if (request.channel == channel)
            result.push_back(request.name);
    }
    return result;
}

std::optional<Request> RequestLog::last(const std::string &channel, const std::string &name) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_requests.rbegin(), m_requests.rend(), [&](const Request &request) {
        return request.channel == channel && request.name == name;
    });
    if (found == m_requests.rend())
        return std::nullopt;
    return *found;
}

std::vector<SentFile> RequestLog::files() const
{
    const std::lock_guard lock(m_mutex);
    return m_files;
}

bool RequestLog::waitFor(const std::function<bool(const std::vector<Request> &)> &condition,
                         std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return condition(m_requests); });
}

bool RequestLog::waitFor(const std::string &channel, const std::string &name, std::chrono::milliseconds limit,
                         std::size_t after) const
{
    return waitFor(
        [&](const std::vector<Request> &requests) {
            const auto from = requests.begin() + static_cast<std::ptrdiff_t>(std::min(after, requests.size()));
            return std::any_of(from, requests.end(), [&](const Request &request) {
                return request.channel == channel && request.name == name;
            });
        },
        limit);
}

} // namespace fake_phone
