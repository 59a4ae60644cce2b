#pragma once

// Counts the reads of chat databases that lost records to damage, so that an analysis can tell the user.

/// Notes one read of a chat database that lost records to damage: a contact database that does not open, or a table
/// that was read around pages that do not read.
void countDamagedChatRead();

/// How many reads of chat databases have lost records to damage since the program started, on any thread: an
/// analysis that compares the count before and after it knows whether it must tell the user.
[[nodiscard]] int damagedChatReadCount();
