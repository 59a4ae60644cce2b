#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/// An HTTP server on loopback that keeps every request it gets and answers each with one status, or, when silent,
/// takes requests and never answers. It stops with this object.
class LocalCollector
{
public:
    struct Request {
        std::string method;
        std::string path;
        /// By lower-case name.
        std::map<std::string, std::string> headers;
        std::string body;

        /// The url-encoded body's fields, decoded, in order.
        [[nodiscard]] std::vector<std::pair<std::string, std::string>> fields() const;
    };

    explicit LocalCollector(int status = 200, bool silent = false);
    ~LocalCollector();
    LocalCollector(const LocalCollector &) = delete;
    LocalCollector &operator=(const LocalCollector &) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string url(const std::string &path = "/collect") const;
    [[nodiscard]] std::vector<Request> requests() const;
    /// Waits until that many requests came; false if they never do.
    [[nodiscard]] bool waitForRequests(std::size_t count) const;

private:
    void serve();
    void answer(int connection);

    int m_status;
    bool m_silent;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::vector<int> m_heldConnections;
    mutable std::mutex m_lock;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

/// Service.ini naming this collector and a property id.
[[nodiscard]] std::string serviceIniFor(const LocalCollector &collector, const std::string &propertyId = "UA-1-1");
