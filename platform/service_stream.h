#pragma once

// The byte stream of one service on a phone. No Qt.

#include <chrono>
#include <cstddef>
#include <memory>

class ServiceStream
{
public:
    virtual ~ServiceStream() = default;

    /// What `sendSome` and `receiveSome` found.
    static constexpr long nothingYet = 0;
    static constexpr long closed = -1;

    /// Waits at most `wait` until the peer takes bytes and returns how many it took (up to `length`), `nothingYet`
    /// or `closed`. A peer that stops reading never holds the caller longer than `wait`.
    [[nodiscard]] virtual long sendSome(const char *bytes, size_t length, std::chrono::milliseconds wait) = 0;

    /// Waits at most `wait` for bytes and returns how many arrived (up to `capacity`), `nothingYet` or `closed`.
    [[nodiscard]] virtual long receiveSome(char *buffer, size_t capacity, std::chrono::milliseconds wait) = 0;

    /// Whether the peer has begun bytes that no read can give yet, such as a TLS record only partly come: what it
    /// sends is on its way, not yet to be waited for.
    [[nodiscard]] virtual bool bytesBegun() const { return false; }
};

/// A stream over a connected socket, which it owns. Writing to a closed peer raises no SIGPIPE.
[[nodiscard]] std::unique_ptr<ServiceStream> makeSocketStream(int socket);
