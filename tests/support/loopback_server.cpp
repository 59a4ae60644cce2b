#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <stdexcept>

LoopbackServer::LoopbackServer(std::function<bool(int connection)> serve) : m_serve(std::move(serve))
{
    // A client that hangs up early must not end the test program.
    signal(SIGPIPE, SIG_IGN);
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    constexpr int backlog = 64;
    if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(m_listener, backlog) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0 || pipe(m_wake) != 0)
        throw std::runtime_error("The loopback server cannot listen");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer()
{
    (void)!write(m_wake[1], "x", 1);
    m_thread.join();
    for (const int connection : m_heldConnections)
        close(connection);
    for (const int descriptor : {m_listener, m_wake[0], m_wake[1]})
        close(descriptor);
}

void LoopbackServer::run()
{
    for (;;) {
        std::array<pollfd, 2> watched{{{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}}};
        if (poll(watched.data(), watched.size(), -1) < 0 || watched[1].revents != 0)
            return;
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        const timeval patience{.tv_sec = 30, .tv_usec = 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        if (m_serve(connection))
            close(connection);
        else
            m_heldConnections.push_back(connection);
    }
}
