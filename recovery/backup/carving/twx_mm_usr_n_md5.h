#pragma once

// What a deleted message of one of the chat app's per-conversation tables looks like to the carver.

#include "recovery/sqlite_recovery/table_recovery_base.h"

#include <string_view>

/// Carves a message table "Chat_" + the peer's MD5 (MesLocalID, MesSvrID, CreateTime, Message, Status, ImgStatus,
/// Type, Des, TableVer) for rows with a time of at least four bytes, a direction of 0 or 1, a type and a text.
class TWX_MM_usrNMd5 : public SqliteRecovery::TableRecoveryBase
{
public:
    static constexpr std::string_view tablePrefix = "Chat_";

    TWX_MM_usrNMd5(const SqliteRecovery::Database *db, const std::string &table);

protected:
    void declareColumnFeatures() override;
};
