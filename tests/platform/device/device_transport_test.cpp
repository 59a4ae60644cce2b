#include "platform/device_transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

using namespace transport;

TEST(DeviceTransport, UnknownConnectionsAreGoneNotFatal)
{
    EXPECT_EQ(AMDServiceConnectionStream(0), nullptr);
    EXPECT_EQ(AMDServiceConnectionInvalidate(12345), kAMDSuccess);
    uint64_t file = 0;
    char buffer[4];
    uint32_t length = sizeof buffer;
    plist::Dictionary info;
    EXPECT_EQ(AFCFileRefOpen(777, "/x", &file), afc_connection_gone);
    EXPECT_EQ(AFCFileRefRead(777, 1, buffer, &length), afc_connection_gone);
    EXPECT_EQ(AFCFileInfoOpen(777, "/x", &info), afc_connection_gone);
    EXPECT_EQ(AFCDeviceInfoOpen(777, &info), afc_connection_gone);
    EXPECT_EQ(AMDeviceGetInterfaceType(nullptr), 0);
}

TEST(DeviceTransport, SocketStreamsTellNothingYetFromClosed)
{
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const auto ours = makeSocketStream(sockets[0]);
    auto theirs = makeSocketStream(sockets[1]);
    char buffer[8];
    EXPECT_EQ(ours->receiveSome(buffer, sizeof buffer, std::chrono::milliseconds(0)), ServiceStream::nothingYet);
    ASSERT_EQ(theirs->sendSome("abc", 3, std::chrono::milliseconds(1000)), 3);
    EXPECT_EQ(ours->receiveSome(buffer, sizeof buffer, std::chrono::milliseconds(1000)), 3);
    // A peer that stops reading takes what its buffer holds, and then nothing, without holding the sender.
    const std::string large(1 << 20, 'x');
    size_t sent = 0;
    long more = 0;
    while (sent < large.size() &&
           (more = ours->sendSome(large.data() + sent, large.size() - sent, std::chrono::milliseconds(50))) > 0)
        sent += static_cast<size_t>(more);
    EXPECT_EQ(more, ServiceStream::nothingYet);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, large.size());
    theirs.reset();
    EXPECT_EQ(ours->receiveSome(buffer, sizeof buffer, std::chrono::milliseconds(1000)), ServiceStream::closed);
    // Writing to a peer that has gone fails instead of ending the program.
    EXPECT_EQ(ours->sendSome("x", 1, std::chrono::milliseconds(1000)), ServiceStream::closed);
}
