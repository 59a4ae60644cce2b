#pragma once

// Counts the reads of chat databases that lost records to damage, so that an analysis can tell the user.

#include <string>

class SqliteDb;

/// Notes one read of a chat database that lost records to damage: a contact database that does not open, or a table
/// that was read around pages that do not read. A read for an analysis or scan already stopped is not counted.
void countDamagedChatRead();

/// Notes a chat database that did not open, when its file begins as a database does, or its pages do behind a damaged
/// header: one that does neither is no database at all. True when it was counted.
bool countUnopenedChatDatabase(const std::string &path);

/// How many reads of chat databases have lost records to damage since the program started, on any thread: an
/// analysis that compares the count before and after it knows whether it must tell the user.
[[nodiscard]] int damagedChatReadCount();

/// Opens a chat database as `SqliteDb::open` does, and counts a read that lacks the changes of a damaged log.
bool openChatDatabase(SqliteDb &db, const std::string &path);
