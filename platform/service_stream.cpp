#include "platform/service_stream.h"

#include <algorithm>

std::string bigEndianLength(uint32_t length)
{
    return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
            static_cast<char>(length)};
}

uint32_t bigEndianLength(std::string_view bytes)
{
    uint32_t length = 0;
    for (const char byte : bytes.substr(0, 4))
        length = length << 8 | static_cast<unsigned char>(byte);
    return length;
}

SendEnd sendWhole(ServiceStream &stream, std::string_view bytes,
                  const std::function<std::optional<std::chrono::milliseconds>(std::optional<long> taken)> &nextWait)
{
    std::optional<long> taken;
    while (!bytes.empty()) {
        const std::optional<std::chrono::milliseconds> wait = nextWait(taken);
        if (!wait)
            return SendEnd::over;
        const long sent = stream.sendSome(bytes.data(), bytes.size(), *wait);
        if (sent == ServiceStream::closed)
            return SendEnd::closed;
        bytes.remove_prefix(static_cast<size_t>(std::max(sent, 0L)));
        taken = sent;
    }
    return SendEnd::whole;
}
