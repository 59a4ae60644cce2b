#include "tools/sample_chats/chat_file_bytes.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::uint32_t leastArchiveObjects = 56;

std::string field(char key, std::string_view value)
{
    return std::string(1, key) + varintBytes(value.size()) + std::string(value);
}

std::string shortField(char tag, std::string_view value)
{
    return std::string(1, tag) + static_cast<char>(value.size()) + std::string(value);
}

std::string littleEndian32(std::uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

} // namespace

std::string varintBytes(std::uint64_t value)
{
    std::string bytes;
    do {
        const auto low = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        bytes += static_cast<char>(value ? low | 0x80 : low);
    } while (value);
    return bytes;
}

std::string sessionRecordBytes(const SessionRecordFields &f)
{
    return std::string("\x0A\x00\x0A\x00", 4) + field('\x0A', f.user) + field('\x12', f.alias) +
           field('\x22', f.nickname) + field('\x32', f.remark) + "\x50" + varintBytes(f.type) +
           std::string("\x58\x00", 2) + "\x58" + varintBytes(f.certification) + field('\x72', f.address) + "\x10" +
           varintBytes(f.localId) + std::string("\x18\x00", 2) + "\x18" + varintBytes(f.messageType) + "\x38" +
           varintBytes(f.time) + field('\x52', f.sender) + field('\x5A', f.text) + std::string("\x60\x00", 2) +
           std::string(10, '\0');
}

std::string lsmEntryBytes(std::string_view key, std::string_view value)
{
    return std::string(40, '\0') + littleEndian32(static_cast<std::uint32_t>(key.size())) +
           littleEndian32(static_cast<std::uint32_t>(value.size())) + std::string(key) + std::string(value);
}

std::string mmkvBytes(const std::vector<std::pair<std::string, std::string>> &items, size_t padding)
{
    std::string body = varintBytes(items.size());
    for (const auto &[key, value] : items) {
        body += varintBytes(key.size()) + key;
        const std::string encoded = value.empty() ? std::string() : varintBytes(value.size()) + value;
        body += varintBytes(encoded.size()) + encoded;
    }
    return littleEndian32(static_cast<std::uint32_t>(body.size())) + body + std::string(padding, '\0');
}

std::string remarkBlob(std::string_view nickname, std::string_view alias, std::string_view remark,
                       std::string_view extra)
{
    std::string blob = shortField('\x0A', nickname) + shortField('\x12', alias);
    if (!extra.empty())
        blob += shortField('\x22', extra);
    return blob + shortField('\x1A', remark);
}

std::string headImageBlob(std::string_view address)
{
    return std::string("\x08\x03", 2) + shortField('\x12', address);
}

std::string keyedArchiveBytes(const std::vector<std::pair<std::uint32_t, std::string>> &strings, std::uint64_t version)
{
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$version", plist_new_uint(version));
    plist_t objects = plist_new_array();
    std::uint32_t count = leastArchiveObjects;
    for (const auto &entry : strings)
        count = std::max(count, entry.first + 1);
    for (std::uint32_t i = 0; i < count; ++i)
        plist_array_append_item(objects, plist_new_uint(i));
    for (const auto &[index, text] : strings)
        plist_array_set_item(objects, plist_new_string(text.c_str()), index);
    plist_dict_set_item(root, "$objects", objects);
    char *bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::string result(bytes, length);
    std::free(bytes);
    plist_free(root);
    return result;
}
