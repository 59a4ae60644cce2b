#pragma once

#include <functional>
#include <thread>
#include <vector>

/// A TCP server on 127.0.0.1 that hands each connection in turn to `serve`, on a thread of its own, until it is
/// destroyed. `serve` returns whether the connection is done; one that is not stays open until the end. A peer
/// that stops sending is given up after a while, so that the server always stops.
class LoopbackServer
{
public:
    explicit LoopbackServer(std::function<bool(int connection)> serve);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    [[nodiscard]] int port() const { return m_port; }

private:
    void run();

    std::function<bool(int)> m_serve;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::vector<int> m_heldConnections;
    std::thread m_thread;
};
