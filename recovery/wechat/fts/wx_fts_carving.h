#pragma once

// Deleted entries of an account's full-text index, carved from the free space of its database.

#include "recovery/wechat/fts/rv_wx_fts_msg.h"

#include <atomic>
#include <string>
#include <vector>

namespace SqliteRecovery {
class Database;
struct ColumnFeatures;
} // namespace SqliteRecovery

/// Carved message rows of the content tables of both layouts, in ascending time and, within one second, ascending
/// local ID. Rows lacking their text, time, local ID or user ID are left out.
[[nodiscard]] std::vector<RvWxFtsMsg> carveFtsMessages(const SqliteRecovery::Database &db,
                                                       const std::atomic<bool> &stop);

/// Carved rows of the user table: the user name and its table number.
[[nodiscard]] std::vector<Fts_RvUsrId> recoverFtsUsernameRows(const SqliteRecovery::Database &db,
                                                              const std::atomic<bool> &stop);
