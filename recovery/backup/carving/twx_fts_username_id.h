#pragma once

// What a deleted row of the chat app's full-text user table looks like to the carver.

#include "recovery/sqlite_recovery/table_recovery_base.h"

/// Carves "fts_username_id" (preCursorMesId, nextCursorMesId, tableid, validflag, usernameid, UsrName) for user rows
/// with a plausible cursor pair, a content table number from 2 to 9 and a user name of letters, digits, "_" and "@".
class TWX_fts_username_id : public SqliteRecovery::TableRecoveryBase
{
public:
    static constexpr const char *tableName = "fts_username_id";

    TWX_fts_username_id(const SqliteRecovery::Database *db, const std::string &table);

protected:
    void declareColumnFeatures() override;
    /// The first column's serial type is lost with the freed cell, yet its body may come before the scanned ones: its
    /// width is guessed, and the first width that gives a plausible row wins.
    void readRecord(std::int64_t &position, const std::vector<RcvyField> &header, std::int64_t rangeEnd) override;

private:
    /// The row's integer values by column when the first column's body is `width` bytes wide; false when a body
    /// would pass the range end. Sets `nameAt` to where the bodies that do not count end.
    bool readIntegers(std::int64_t position, int width, const std::vector<RcvyField> &header, std::int64_t rangeEnd,
                      std::vector<std::int32_t> &values, std::int64_t &nameAt) const;
    [[nodiscard]] bool isUserName(std::int64_t at, std::int64_t size, std::int64_t rangeEnd) const;
};
