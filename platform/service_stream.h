#pragma once

// The byte stream of one service on a phone. No Qt.

#include <chrono>
#include <cstddef>
#include <memory>

class ServiceStream
{
public:
    virtual ~ServiceStream() = default;

    /// Sends every byte; false when the connection failed or closed.
    [[nodiscard]] virtual bool sendAll(const char *bytes, size_t length) = 0;

    /// What `receiveSome` found.
    static constexpr long nothingYet = 0;
    static constexpr long closed = -1;

    /// Waits at most `wait` for bytes and returns how many arrived (up to `capacity`), `nothingYet` or `closed`.
    [[nodiscard]] virtual long receiveSome(char *buffer, size_t capacity, std::chrono::milliseconds wait) = 0;
};

/// A stream over a connected socket, which it owns. Writing to a closed peer raises no SIGPIPE.
[[nodiscard]] std::unique_ptr<ServiceStream> makeSocketStream(int socket);
