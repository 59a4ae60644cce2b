#pragma once

#include <chrono>
#include <cstdint>
#include <string>

/// How long one blocking step of a connection may wait for progress, and what ends it early.
struct SocketWait {
    std::chrono::milliseconds idle{30'000};
    /// A descriptor that becomes readable when the caller gives up; -1 for none.
    int cancelFd = -1;
    /// When the whole exchange that this step belongs to must be over, however steadily the peer goes on.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    [[nodiscard]] bool expired() const { return std::chrono::steady_clock::now() >= deadline; }
};

/// Results of the socket operations: 0, else errnoBase + the errno value, so that they never collide with the
/// client's own codes or with HTTP statuses.
namespace SocketResult {
inline constexpr int ok = 0;
inline constexpr int errnoBase = 10'000;
[[nodiscard]] int fromErrno(int error);
} // namespace SocketResult

/// A TCP socket over IPv4, the layer under the form-posting client. It keeps no connection state: the caller owns
/// each descriptor, and -1 marks none.
class IBaseSocket
{
public:
    virtual ~IBaseSocket() = default;

    virtual int Init() = 0;
    virtual int Create(int &handle) = 0;
    /// Sends every byte, waiting as long as the peer reads; count tells how many went out.
    virtual int Send(int handle, const char *data, std::size_t length, std::size_t &count, const SocketWait &wait) = 0;
    virtual int Send(int handle, const std::string &data, std::size_t &count, const SocketWait &wait) = 0;
    /// One read of at most size - 1 bytes, leaving the buffer's last byte as it was; a count of 0 means the peer
    /// closed the connection (or a size below 2).
    virtual int Recv(int handle, char *buffer, std::size_t size, std::size_t &count, const SocketWait &wait) = 0;
    /// Appends until a short read or the peer's close.
    virtual int Recv(int handle, std::string &data, std::size_t &total, const SocketWait &wait) = 0;
    virtual int Bind(int handle, std::uint16_t port) = 0;
    virtual int Connect(int &handle, const std::string &dottedAddress, std::uint16_t port, const SocketWait &wait) = 0;
    virtual int Listen(int handle, int backlog) = 0;
    virtual int Accept(int &handle, int listening) = 0;
    virtual void Close(int &handle) = 0;
};

/// Waits until the descriptor is ready for `events` (those of poll). 0, ETIMEDOUT (idle too long, or past the
/// deadline) or ECANCELED as a socket result.
[[nodiscard]] int waitForSocket(int handle, short events, const SocketWait &wait);

/// The process-wide socket layer over POSIX sockets. Descriptors are close-on-exec and non-blocking, and a send to a
/// closed peer fails instead of raising SIGPIPE.
class CTcpSocket : public IBaseSocket
{
public:
    [[nodiscard]] static CTcpSocket &Instance();

    int Init() override;
    int Create(int &handle) override;
    int Send(int handle, const char *data, std::size_t length, std::size_t &count, const SocketWait &wait) override;
    int Send(int handle, const std::string &data, std::size_t &count, const SocketWait &wait) override;
    int Recv(int handle, char *buffer, std::size_t size, std::size_t &count, const SocketWait &wait) override;
    int Recv(int handle, std::string &data, std::size_t &total, const SocketWait &wait) override;
    int Bind(int handle, std::uint16_t port) override;
    int Connect(int &handle, const std::string &dottedAddress, std::uint16_t port, const SocketWait &wait) override;
    int Listen(int handle, int backlog) override;
    int Accept(int &handle, int listening) override;
    void Close(int &handle) override;
};
