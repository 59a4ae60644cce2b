#pragma once

#include "platform/linux/file_descriptor.h"
#include "tools/fake_phone/phone_settings.h"

#include <openssl/ssl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fake_phone {

/// One end of a connection that the phone holds, plain or inside TLS. Reads block until the bytes are there, the
/// peer closes, or another thread calls `close`; the caller then sees nothing.
class SocketChannel
{
public:
    explicit SocketChannel(FileDescriptor socket);
    ~SocketChannel();
    SocketChannel(const SocketChannel &) = delete;
    SocketChannel &operator=(const SocketChannel &) = delete;

    [[nodiscard]] std::optional<std::string> readExact(size_t count);
    /// Up to `count` bytes, at least one; nothing when the connection has ended.
    [[nodiscard]] std::optional<std::string> readSome(size_t count);
    [[nodiscard]] bool writeAll(std::string_view bytes);

    /// A 32-bit big-endian length and that many bytes, as lockdown and the device services frame their messages.
    [[nodiscard]] std::optional<std::string> readFrame();
    [[nodiscard]] bool writeFrame(std::string_view payload);

    /// Answers the peer's TLS handshake as the server.
    [[nodiscard]] bool startTls(SSL_CTX *context);
    /// Leaves TLS after the peer's close notice, without answering it: the peer goes on in plain text.
    void endTls();
    [[nodiscard]] bool usesTls() const { return m_tls != nullptr; }

    /// Ends the connection for both sides; safe from any thread while another one reads.
    void close();

    /// Asked before each write, and again while the phone is silent: a fault it names replaces the write. The
    /// argument says whether the fault is to be noted as one more failed answer.
    void setFaults(std::function<std::optional<ServiceFault>(bool note)> faults) { m_faults = std::move(faults); }
    /// Asked when TLS begins: a fault it names meets the phone's handshake messages.
    void setHandshakeFaults(std::function<std::optional<ServiceFault>(bool note)> faults)
    {
        m_handshakeFaults = std::move(faults);
    }
    /// The pauses of the faults that send slowly, as they stand at each answer.
    void setWaits(std::function<PhoneWaits()> waits) { m_waits = std::move(waits); }

private:
    [[nodiscard]] bool plainTextIsNext();
    /// The server's side of a handshake whose messages go out as `fault` says: through memory, a whole record of the
    /// host's at a time, so that nothing of what follows the handshake is taken off the socket.
    [[nodiscard]] bool acceptFaultily(ServiceFault fault);
    /// Says nothing while a `StopsReading` fault lasts; false when the host ended the connection meanwhile.
    [[nodiscard]] bool unreadWhileFaulty();
    [[nodiscard]] bool send(std::string_view bytes);
    [[nodiscard]] bool failWrite(ServiceFault fault, std::string_view bytes);
    /// Says nothing while the fault lasts; false when the host ended the connection meanwhile.
    [[nodiscard]] bool silentWhileFaulty();
    [[nodiscard]] bool silentWhile(const std::function<bool()> &faulty);
    /// Announces `hugeAnswer` bytes where `bytes` belong and streams zeros until the host stops reading; false then.
    [[nodiscard]] bool sendHugeAnswer(std::string_view bytes);
    /// The beginning of `bytes` with its length replaced by `length`: a file-service packet's header, or a frame's
    /// length.
    [[nodiscard]] static std::string announcing(std::string_view bytes, uint64_t length);
    /// Closes TLS, or the sending side of a plain connection, and drops what the host sends until it hangs up.
    /// Without `close`, a TLS whose close notice has gone out already is left as it is.
    [[nodiscard]] bool closeAndWait(bool close = true);
    /// Sends in pieces of `piece` bytes with `pause` after each; false when the host ended the connection.
    /// `raw` sends past TLS, as its handshake does.
    [[nodiscard]] bool sendSlowly(std::string_view bytes, size_t piece, std::chrono::milliseconds pause,
                                  bool raw = false);
    /// Drops what the host sends, until it hangs up.
    void dropUntilHangUp();
    /// The bytes as they go on the wire: sealed in TLS records when the connection speaks TLS, and followed by the
    /// close notice when `thenClose` says so.
    [[nodiscard]] bool onTheWire(std::string_view bytes, std::string &wire, bool thenClose = false);
    [[nodiscard]] bool sendRaw(std::string_view bytes);

    FileDescriptor m_socket;
    SSL *m_tls = nullptr;
    std::function<std::optional<ServiceFault>(bool note)> m_faults;
    std::function<std::optional<ServiceFault>(bool note)> m_handshakeFaults;
    std::function<PhoneWaits()> m_waits = [] { return PhoneWaits{}; };
};

/// A 32-bit big-endian length and the payload, as lockdown and the device services frame their messages.
[[nodiscard]] std::string frame(std::string_view payload);

} // namespace fake_phone
