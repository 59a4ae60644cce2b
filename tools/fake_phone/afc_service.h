#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace fake_phone {

class FakePhone;
class SocketChannel;

/// The phone's file service, read-only: file and device information, opening, reading and closing the files of
/// its media area.
class AfcService
{
public:
    AfcService(FakePhone &phone, SocketChannel &channel) : m_phone(phone), m_channel(channel) {}

    void run();

private:
    struct Packet {
        uint64_t number = 0;
        uint64_t operation = 0;
        std::string data;
    };

    [[nodiscard]] bool answer(const Packet &request);
    [[nodiscard]] bool send(uint64_t number, uint64_t operation, const std::string &data);
    [[nodiscard]] bool sendStatus(uint64_t number, uint64_t status);
    [[nodiscard]] std::map<std::string, std::string> files() const;

    FakePhone &m_phone;
    SocketChannel &m_channel;
    std::map<uint64_t, std::pair<std::string, size_t>> m_open;
    uint64_t m_nextHandle = 1;
};

} // namespace fake_phone
