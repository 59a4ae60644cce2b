#pragma once

// Both ends of a service connection: the computer's channel, and the phone's end that a test scripts.

#include "ios_device/message_channel.h"

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class PhoneLink
{
public:
    explicit PhoneLink(channel_timing timing = {.stall_limit = std::chrono::seconds(120),
                                                .detach_grace = std::chrono::milliseconds(0),
                                                .poll = std::chrono::milliseconds(10)})
    {
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0)
            throw std::runtime_error("socketpair");
        m_computerStream = makeSocketStream(sockets[0]);
        m_phoneStream = makeSocketStream(sockets[1]);
        computer = std::make_unique<message_channel>(
            *m_computerStream, [this] { return detached.load(); }, timing);
        phone = std::make_unique<message_channel>(*m_phoneStream, nullptr, timing);
    }
    ~PhoneLink()
    {
        if (m_script.joinable())
            m_script.join();
    }

    /// Runs the phone's side on a thread of its own; failures there end its script quietly.
    void script(std::function<void(message_channel &)> steps)
    {
        m_script = std::thread([this, steps = std::move(steps)] {
            try {
                steps(*phone);
            } catch (...) {
            }
        });
    }
    void finishScript()
    {
        if (m_script.joinable())
            m_script.join();
    }
    /// The phone hangs up.
    void hangUp() { m_phoneStream.reset(); }

    std::atomic<bool> detached{false};
    std::unique_ptr<message_channel> computer;
    std::unique_ptr<message_channel> phone;

private:
    std::unique_ptr<ServiceStream> m_computerStream;
    std::unique_ptr<ServiceStream> m_phoneStream;
    std::thread m_script;
};
