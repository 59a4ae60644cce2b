#pragma once

// What the chat app's session files keep of a conversation: its last message and data of the peer.

#include "recovery/wechat/records/wx_chat_msg.h"
#include "recovery/wechat/records/wx_contact.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

/// A base-128 varint of at most ten bytes that ends before `end`. Its low bits, or nothing when it does not end.
[[nodiscard]] bool readVarint64(const unsigned char *&cursor, const unsigned char *end, std::uint64_t &value);
[[nodiscard]] bool readVarint32(const unsigned char *&cursor, const unsigned char *end, std::uint32_t &value);

/// A conversation's record from the session files: the last message, the peer and the message's sender. The record
/// is read by a flat walk over its fields that takes each value from a given occurrence of its key.
class WxSessionRecord
{
public:
    /// The last bytes of a record file that lie outside the record.
    static constexpr std::int64_t trailerSize = 9;

    /// Walks the bytes into the record. False when the data ends before the message's ID, type, text and key 96
    /// were all met, at an unknown key, and when a field would reach past the end.
    bool parse(std::string_view data);

    /// `Des` of the message: 0 when the account's owner sent it, else 1.
    void setDirection(const std::string &accountUserName);

    WxChatMsg msg;
    WxContact contact;
    std::int32_t certificationFlag = 0;
    std::string sender;
};

/// The records of one account, by the peer's user name.
using WxSessionRecordMap = std::map<std::string, WxSessionRecord>;
/// The records of one account from its log-structured files, by key (the peer) and by local message ID.
using WxLsmRecordMap = std::map<std::string, std::map<std::int32_t, WxSessionRecord>>;
