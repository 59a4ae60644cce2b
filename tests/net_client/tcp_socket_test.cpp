#include "net_client/tcp_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace {

std::uint16_t portOf(int handle)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    EXPECT_EQ(getsockname(handle, reinterpret_cast<sockaddr *>(&address), &size), 0);
    return ntohs(address.sin_port);
}

} // namespace

TEST(TcpSocket, ListensAcceptsAndReadsAMessageWholeIntoAText)
{
    CTcpSocket &sockets = CTcpSocket::Instance();
    const SocketWait wait{std::chrono::seconds(5)};
    int listening = -1;
    ASSERT_EQ(sockets.Create(listening), SocketResult::ok);
    ASSERT_EQ(sockets.Bind(listening, 0), SocketResult::ok);
    ASSERT_EQ(sockets.Listen(listening, 1), SocketResult::ok);
    const std::uint16_t port = portOf(listening);

    int client = -1;
    ASSERT_EQ(sockets.Create(client), SocketResult::ok);
    ASSERT_EQ(sockets.Connect(client, "127.0.0.1", port, wait), SocketResult::ok);
    int served = -1;
    ASSERT_EQ(waitForSocket(listening, POLLIN, wait), SocketResult::ok);
    ASSERT_EQ(sockets.Accept(served, listening), SocketResult::ok);

    // Two full pieces and a short one; a zero byte is data like any other.
    std::string message(2246, 'x');
    message[1500] = '\0';
    std::size_t sent = 0;
    ASSERT_EQ(sockets.Send(client, message.data(), message.size(), sent, wait), SocketResult::ok);
    EXPECT_EQ(sent, message.size());
    std::string received = "kept:";
    std::size_t total = 0;
    for (std::size_t expected = 5 + message.size(); received.size() < expected;) {
        std::size_t piece = 0;
        ASSERT_EQ(sockets.Recv(served, received, piece, wait), SocketResult::ok);
        ASSERT_GT(piece, 0u);
        total += piece;
    }
    EXPECT_EQ(received, "kept:" + message);
    EXPECT_EQ(total, message.size());

    // A read into a buffer leaves its last byte for the terminator: a buffer of one byte reads nothing, and
    // nothing is lost.
    ASSERT_EQ(sockets.Send(client, std::string("abcdef"), sent, wait), SocketResult::ok);
    ASSERT_EQ(waitForSocket(served, POLLIN, wait), SocketResult::ok);
    char buffer[4] = {'#', '#', '#', '#'};
    std::size_t count = 9;
    EXPECT_EQ(sockets.Recv(served, buffer, 0, count, wait), SocketResult::ok);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(sockets.Recv(served, buffer, 1, count, wait), SocketResult::ok);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(sockets.Recv(served, buffer, sizeof buffer, count, wait), SocketResult::ok);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "abc#");
    std::string rest;
    EXPECT_EQ(sockets.Recv(served, rest, total, wait), SocketResult::ok);
    EXPECT_EQ(rest, "def");

    sockets.Close(client);
    EXPECT_EQ(sockets.Recv(served, buffer, sizeof buffer, count, wait), SocketResult::ok);
    EXPECT_EQ(count, 0u) << "the peer has closed";

    // A port that is taken cannot be bound, and the handle is closed with the failure.
    int second = -1;
    ASSERT_EQ(sockets.Create(second), SocketResult::ok);
    EXPECT_EQ(sockets.Bind(second, port), SocketResult::fromErrno(EADDRINUSE));
    EXPECT_EQ(fcntl(second, F_GETFD), -1);
    // Closing twice closes once.
    sockets.Close(served);
    sockets.Close(served);
    EXPECT_EQ(served, -1);
    sockets.Close(listening);
}
