#pragma once

// The byte stream of one service on a phone. No Qt.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

    /// Whether, since the stream found its connection closed, the phone was found still plugged in: it hung up
    /// itself, and no unplug is to be waited for.
    [[nodiscard]] virtual bool stillPluggedIn() const { return false; }
};

/// The 4-byte big-endian length that frames each message of the phone's services.
[[nodiscard]] std::string bigEndianLength(uint32_t length);
/// The length that the first four of `bytes` give.
[[nodiscard]] uint32_t bigEndianLength(std::string_view bytes);

/// How a send ended: every byte taken, the connection closed, or the sender's limits or stop reached first.
enum class SendEnd { whole, closed, over };

/// Hands all of `bytes` over as the peer takes them. Before each wait `nextWait` gives its length, or nothing when
/// the send is to end; it is asked before the first with no count, then after every wait with what that wait took,
/// whatever it took, so that a peer that reads a byte at a time cannot hold off the sender's limits or its stop.
[[nodiscard]] SendEnd
sendWhole(ServiceStream &stream, std::string_view bytes,
          const std::function<std::optional<std::chrono::milliseconds>(std::optional<long> taken)> &nextWait);

/// A stream over a connected socket, which it owns. Writing to a closed peer raises no SIGPIPE.
[[nodiscard]] std::unique_ptr<ServiceStream> makeSocketStream(int socket);
