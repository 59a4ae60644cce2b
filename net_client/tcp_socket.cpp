#include "net_client/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

constexpr std::size_t stringPieceSize = 1023;

sockaddr_in ipv4Address(in_addr_t address, std::uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = address;
    return result;
}

int lastError()
{
    return SocketResult::fromErrno(errno);
}

bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

} // namespace

int SocketResult::fromErrno(int error)
{
    return error == 0 ? ok : errnoBase + error;
}

int waitForSocket(int handle, short events, const SocketWait &wait)
{
    std::array<pollfd, 2> watched{{{handle, events, 0}, {wait.cancelFd, POLLIN, 0}}};
    const nfds_t count = wait.cancelFd >= 0 ? 2 : 1;
    for (;;) {
        std::chrono::milliseconds timeout = wait.idle;
        if (wait.deadline != std::chrono::steady_clock::time_point::max()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(wait.deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds::zero())
                return SocketResult::fromErrno(ETIMEDOUT);
            timeout = std::min(timeout, left);
        }
        const int ready = poll(watched.data(), count, static_cast<int>(timeout.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return lastError();
        if (ready == 0)
            return SocketResult::fromErrno(ETIMEDOUT);
        if (count == 2 && watched[1].revents != 0)
            return SocketResult::fromErrno(ECANCELED);
        return SocketResult::ok;
    }
}

CTcpSocket &CTcpSocket::Instance()
{
    static CTcpSocket socket;
    return socket;
}

int CTcpSocket::Init()
{
    return SocketResult::ok;
}

int CTcpSocket::Create(int &handle)
{
    handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    return handle < 0 ? lastError() : SocketResult::ok;
}

int CTcpSocket::Send(int handle, const char *data, std::size_t length, std::size_t &count, const SocketWait &wait)
{
    count = 0;
    while (count < length) {
        const ssize_t sent = send(handle, data + count, length - count, MSG_NOSIGNAL);
        if (sent >= 0) {
            count += static_cast<std::size_t>(sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (!wouldBlock())
            return lastError();
        if (const int waited = waitForSocket(handle, POLLOUT, wait); waited != SocketResult::ok)
            return waited;
    }
    return SocketResult::ok;
}

int CTcpSocket::Send(int handle, const std::string &data, std::size_t &count, const SocketWait &wait)
{
    return Send(handle, data.data(), data.size(), count, wait);
}

int CTcpSocket::Recv(int handle, char *buffer, std::size_t size, std::size_t &count, const SocketWait &wait)
{
    count = 0;
    // The last byte stays for the terminator that the caller's zeroed buffer ends with.
    if (size <= 1)
        return SocketResult::ok;
    for (;;) {
        const ssize_t received = recv(handle, buffer, size - 1, 0);
        if (received >= 0) {
            count = static_cast<std::size_t>(received);
            return SocketResult::ok;
        }
        if (errno == EINTR)
            continue;
        if (!wouldBlock())
            return lastError();
        if (const int waited = waitForSocket(handle, POLLIN, wait); waited != SocketResult::ok)
            return waited;
    }
}

int CTcpSocket::Recv(int handle, std::string &data, std::size_t &total, const SocketWait &wait)
{
    total = 0;
    std::array<char, stringPieceSize + 1> piece{};
    for (;;) {
        std::size_t count = 0;
        if (const int result = Recv(handle, piece.data(), piece.size(), count, wait); result != SocketResult::ok) {
            data.clear();
            return result;
        }
        // Appended by count: a zero byte is data like any other.
        data.append(piece.data(), count);
        total += count;
        if (count < stringPieceSize)
            return SocketResult::ok;
    }
}

int CTcpSocket::Bind(int handle, std::uint16_t port)
{
    const sockaddr_in address = ipv4Address(htonl(INADDR_ANY), port);
    if (bind(handle, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return SocketResult::ok;
    const int error = lastError();
    Close(handle);
    return error;
}

int CTcpSocket::Connect(int &handle, const std::string &dottedAddress, std::uint16_t port, const SocketWait &wait)
{
    in_addr parsed{};
    int result = SocketResult::fromErrno(EINVAL);
    if (inet_pton(AF_INET, dottedAddress.c_str(), &parsed) == 1) {
        const sockaddr_in address = ipv4Address(parsed.s_addr, port);
        if (connect(handle, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return SocketResult::ok;
        result = lastError();
        if (errno == EINPROGRESS) {
            result = waitForSocket(handle, POLLOUT, wait);
            int error = 0;
            socklen_t size = sizeof error;
            if (result == SocketResult::ok && getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0)
                result = SocketResult::fromErrno(error);
        }
    }
    if (result != SocketResult::ok)
        Close(handle);
    return result;
}

int CTcpSocket::Listen(int handle, int backlog)
{
    return listen(handle, backlog) == 0 ? SocketResult::ok : lastError();
}

int CTcpSocket::Accept(int &handle, int listening)
{
    handle = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return handle < 0 ? lastError() : SocketResult::ok;
}

void CTcpSocket::Close(int &handle)
{
    if (handle < 0)
        return;
    close(handle);
    handle = -1;
}
