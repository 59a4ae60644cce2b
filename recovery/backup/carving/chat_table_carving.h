#pragma once

// Carving the chat app's message and full-text tables: the table class is chosen by the table's name.

#include "recovery/backup/carving/twx_fts_message_table_x_content.h"
#include "recovery/backup/carving/twx_fts_username_id.h"

#include <memory>

/// The table object for "fts_username_id", for a message table "Chat_" + MD5, or else for the full-text content table
/// that `createFtsMessageRecovery` finds for the name. Null when there is none.
[[nodiscard]] std::unique_ptr<SqliteRecovery::TableRecoveryBase> createTableRecovery(const SqliteRecovery::Database &db,
                                                                                     const std::string &tableName);

/// The content table named like `pattern` with any digit in place of its own ("fts_message_table_0_content" or
/// "fts5_message_table_0_content"), the lowest digit first. In a file whose schema does not read, one that its pages
/// still record, or else the pattern itself when the app gives the table its columns. Null when there is none.
[[nodiscard]] std::unique_ptr<TWX_fts_message_table_x_content>
createFtsMessageRecovery(const SqliteRecovery::Database &db, const std::string &pattern);

/// Creates the table object, opens and carves it. It holds no rows when opening failed; null when no table matched.
/// `db` must have been loaded.
[[nodiscard]] std::unique_ptr<SqliteRecovery::TableRecoveryBase>
recoverTable(const SqliteRecovery::Database &db, const std::string &tableName,
             const std::atomic<bool> &stop = analysisStop());
