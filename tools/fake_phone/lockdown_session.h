#pragma once

#include "tools/fake_phone/plist_value.h"

#include <string>
#include <vector>

namespace fake_phone {

class FakePhone;
class SocketChannel;

/// One host connection to the phone's lockdown port: the values, pairing, the session (with TLS when the phone
/// wants it) and service starts, until the host says goodbye or closes.
class LockdownSession
{
public:
    LockdownSession(FakePhone &phone, SocketChannel &channel) : m_phone(phone), m_channel(channel) {}

    void run();

private:
    /// The answer to one request; an answer that starts TLS says so.
    [[nodiscard]] Plist answer(const std::string &request, plist_t message, bool &startTls);
    [[nodiscard]] Plist getValue(plist_t message);
    [[nodiscard]] Plist pair(plist_t message);
    [[nodiscard]] Plist startSession(plist_t message, bool &startTls);
    [[nodiscard]] Plist startService(plist_t message);
    /// What a lying phone sends in place of `truth`, the answer to `request`: one answer or two.
    [[nodiscard]] std::vector<Plist> lie(const std::string &request, plist_t message, Plist truth);

    FakePhone &m_phone;
    SocketChannel &m_channel;
    std::string m_hostId;
    std::string m_sessionId;
    /// The answer being made is none: the phone hangs up instead.
    bool m_hangsUp = false;
};

} // namespace fake_phone
