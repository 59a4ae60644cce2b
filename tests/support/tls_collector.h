#pragma once

#include "tests/support/loopback_server.h"

#include <openssl/ssl.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

/// An HTTPS statistics collector on 127.0.0.1, with a certificate that is its own authority: valid for an hour, or
/// expired yesterday. It keeps the form fields of every request it reads and answers each with the status set.
class TlsCollector
{
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    explicit TlsCollector(bool expired = false);
    ~TlsCollector();
    TlsCollector(const TlsCollector &) = delete;
    TlsCollector &operator=(const TlsCollector &) = delete;

    /// "127.0.0.1:port".
    [[nodiscard]] std::string host() const;
    /// Writes the certificate as an authority file.
    void writeAuthority(const std::string &path) const;
    void setStatus(int status);

    [[nodiscard]] std::vector<Fields> requests() const;
    /// Waits until that many requests, or that many connections, came; false if they never do.
    [[nodiscard]] bool waitForRequests(std::size_t count) const;
    [[nodiscard]] bool waitForConnections(std::size_t count) const;

private:
    bool serve(int connection);

    EVP_PKEY *m_key = nullptr;
    X509 *m_certificate = nullptr;
    SSL_CTX *m_context = nullptr;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    int m_status = 200;
    std::size_t m_connections = 0;
    std::vector<Fields> m_requests;
    std::unique_ptr<LoopbackServer> m_server;
};
