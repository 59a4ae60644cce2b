#include "platform/linux/file_descriptor.h"
#include "platform/service_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace {

class SocketStream final : public ServiceStream
{
public:
    explicit SocketStream(int socket) : m_socket(socket) {}

    long sendSome(const char *bytes, size_t length, std::chrono::milliseconds wait) override
    {
        pollfd ready{m_socket.get(), POLLOUT, 0};
        const int count = TEMP_FAILURE_RETRY(::poll(&ready, 1, static_cast<int>(wait.count())));
        if (count < 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return closed;
        if (count == 0)
            return nothingYet;
        const ssize_t sent = TEMP_FAILURE_RETRY(::send(m_socket.get(), bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT));
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? nothingYet : closed;
        return sent > 0 ? sent : closed;
    }

    long receiveSome(char *buffer, size_t capacity, std::chrono::milliseconds wait) override
    {
        pollfd ready{m_socket.get(), POLLIN, 0};
        const int count = TEMP_FAILURE_RETRY(::poll(&ready, 1, static_cast<int>(wait.count())));
        if (count < 0)
            return closed;
        if (count == 0)
            return nothingYet;
        const ssize_t received = TEMP_FAILURE_RETRY(::recv(m_socket.get(), buffer, capacity, 0));
        return received > 0 ? received : closed;
    }

private:
    FileDescriptor m_socket;
};

} // namespace

std::unique_ptr<ServiceStream> makeSocketStream(int socket)
{
    return std::make_unique<SocketStream>(socket);
}
