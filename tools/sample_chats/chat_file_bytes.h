#pragma once

// The byte forms of the chat app's small files, written as the app writes them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// A base-128 varint.
[[nodiscard]] std::string varintBytes(std::uint64_t value);

/// The fields of a session record; `text` is the last message.
struct SessionRecordFields {
    std::string user;
    std::string alias;
    std::string nickname;
    std::string remark;
    std::uint64_t type = 3;
    std::uint64_t certification = 0;
    std::string address;
    std::uint64_t localId = 1;
    std::uint64_t messageType = 1;
    std::uint64_t time = 0;
    std::string sender;
    std::string text;
};

/// A session record: the peer, the last message, and ten bytes of trailer.
[[nodiscard]] std::string sessionRecordBytes(const SessionRecordFields &fields);

/// One entry of a log-structured session file: a 48-byte header ending in the two lengths, the key and the value.
[[nodiscard]] std::string lsmEntryBytes(std::string_view key, std::string_view value);

/// A key-value profile file. An empty value removes its key; `padding` zero bytes follow the items.
[[nodiscard]] std::string mmkvBytes(const std::vector<std::pair<std::string, std::string>> &items, size_t padding);

/// A contact's remark blob: nickname, alias and remark, each a tag, a length byte and the text.
[[nodiscard]] std::string remarkBlob(std::string_view nickname, std::string_view alias, std::string_view remark,
                                     std::string_view extra = {});

/// A contact's head-image blob naming an address.
[[nodiscard]] std::string headImageBlob(std::string_view address);

/// A binary keyed archive of version 100000 whose objects hold the given strings at their indexes.
[[nodiscard]] std::string keyedArchiveBytes(const std::vector<std::pair<std::uint32_t, std::string>> &strings,
                                            std::uint64_t version = 100000);
