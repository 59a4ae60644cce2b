#pragma once

#include "recovery/wechat/records/wx_chat_msg.h"

#include <cstdint>
#include <string>

class WxSession;

/// A deleted entry of the full-text index, carved from the free space of its database.
struct RvWxFtsMsg : WxChatMsg {
    std::int32_t usernameid = 0;
    /// The number of the content table whose page held the row; -1 when none.
    std::int32_t sourceTable = -1;
    /// Set when a conversation took the row.
    bool claimed = false;
};

/// A deleted row of the index's user table.
struct Fts_RvUsrId {
    std::string UsrName;
    /// The row's table number ("tableid"), not its user id.
    std::int32_t id = 0;
    WxSession *session = nullptr;
};
