#pragma once

#include "tests/support/loopback_server.h"

#include <map>
#include <mutex>
#include <string>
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
    LocalCollector(const LocalCollector &) = delete;
    LocalCollector &operator=(const LocalCollector &) = delete;

    [[nodiscard]] int port() const { return m_server.port(); }
    [[nodiscard]] std::string url(const std::string &path = "/collect") const;
    [[nodiscard]] std::vector<Request> requests() const;
    /// Waits until that many requests came; false if they never do.
    [[nodiscard]] bool waitForRequests(std::size_t count) const;

private:
    /// Whether the connection is done.
    bool answer(int connection);

    int m_status;
    bool m_silent;
    mutable std::mutex m_lock;
    std::vector<Request> m_requests;
    LoopbackServer m_server;
};

/// Service.ini naming this collector and a property id.
[[nodiscard]] std::string serviceIniFor(const LocalCollector &collector, const std::string &propertyId = "UA-1-1");
