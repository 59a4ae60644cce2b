#pragma once

// The tables that the analysis reads, as the phone's apps and the backup's catalogue define them.

#include "recovery/backup/reader_database.h"

#include <string>
#include <string_view>
#include <vector>

/// The columns of a table that the analysis reads, as its app defines it, by which the table's pages are found from the
/// shape of their records when a file's schema no longer tells where they lie. Empty for a table of another name, and
/// for a table of one text column, whose records could as well be those of any other such table.
[[nodiscard]] const TableShape &appTableShape(std::string_view table);
/// The shapes of the other tables of the same database that the analysis reads, by which a tree of rows is told to be
/// that of another table.
[[nodiscard]] std::vector<const TableShape *> otherAppTableShapes(std::string_view table);
/// Whether a database whose schema records the tables named, where it may have lost the records of others, may hold
/// the table as its app defines it: those records name no table of the app's in another database, or one in the table's
/// own. True for a table of another name, whose database nothing tells.
[[nodiscard]] bool mayHoldAppTable(const std::vector<std::string> &recordedTables, std::string_view table);
