#pragma once

// Deleted messages of one conversation's message table, carved from the free space of its database.

#include "recovery/sqlite_recovery/table_recovery_base.h"
#include "recovery/wechat/records/wx_chat_msg.h"

#include <string>
#include <vector>

/// Fills the message field that a carved field's column names: CreateTime, Des, MesLocalID, Message (its bytes as
/// stored, UTF-8) or Type. Other columns are left alone.
void fillChatMsgField(const SqliteRecovery::ColumnFeatures &column,
                      const SqliteRecovery::TableRecoveryBase::RcvyField &field, WxChatMsg &message);

/// Marks a carved message as deleted; every carved row is kept.
bool markChatMsgRecovered(const SqliteRecovery::TableRecoveryBase &table,
                          const SqliteRecovery::TableRecoveryBase::RcvyRow &row, WxChatMsg &message);

/// The carved messages of the table "Chat_" + MD5 of a message database, ascending by time. Empty when the file
/// cannot be loaded, has no free space or no such table.
[[nodiscard]] std::vector<WxChatMsg> carveChatMessageTable(const std::string &databasePath,
                                                           const std::string &tableName);
