#include "tools/fake_phone/random_text.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace fake_phone {

std::string randomBytes(size_t count)
{
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("No random bytes");
    return bytes;
}

std::string randomUuid()
{
    constexpr size_t uuidBytes = 16;
    constexpr char digits[] = "0123456789ABCDEF";
    const std::string bytes = randomBytes(uuidBytes);
    std::string text;
    for (size_t index = 0; index < bytes.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text += '-';
        const auto byte = static_cast<unsigned char>(bytes[index]);
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

} // namespace fake_phone
