#pragma once

#include "recovery/wechat/messages/wx_msg_index.h"
#include "recovery/wechat/records/wx_contact.h"
#include "recovery/wechat/sessions/wx_session_record.h"

#include <map>
#include <string>
#include <vector>

class WxAccount;
struct WxFriendRow;

/// One conversation of an account: the peer, the message index, and the session records that describe it.
class WxSession
{
public:
    /// The sender of a message: the peer, or in a chat room the member's contact (null when unknown).
    [[nodiscard]] const WxContact *senderContact(const std::string &senderUserName) const;

    /// The page of messages, or null when there is none.
    [[nodiscard]] const std::vector<WxChatMsg> *queryPage(int filter, int pageSize, int pageIndex);

    /// Fills the contact from a row of the contact tables; false for a row to skip.
    bool initFromContactRow(WxAccount &account, const WxFriendRow &row);
    void initDeletedContact(WxAccount &account, const std::string &userName, std::int32_t &counter);
    void initUnknownContact(WxAccount &account, std::int32_t &counter);
    void parseRemarkBlob(const std::string &quotedBlob);
    void computeMd5();
    void setOfficialFlag(std::int32_t certification);
    void classify();
    void markHasRecord(bool deleted);

    WxAccount *owner = nullptr;
    WxContact contact;
    bool checked = false;
    WxMsgIndex msgIndex;
    WxSessionRecord *record = nullptr;
    std::map<std::int32_t, WxSessionRecord> *lsmRecords = nullptr;
};
