#pragma once

// The catalogue rows that a reader looks its files up in, read in one pass.

#include "recovery/backup/reader_database.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

/// A file of the catalogue: its ID and its path inside its domain.
struct ManifestRow {
    std::string fileId;
    std::string relativePath;
};

/// The rows of the catalogue's Files table that the condition (an SQL expression over its columns, with "?" for the
/// values) selects, in the order that `orderBy` gives.
[[nodiscard]] std::vector<ManifestRow> manifestRows(ReaderDatabase &manifest, const std::string &condition,
                                                    const std::vector<ReaderDatabase::Value> &values = {},
                                                    const std::string &orderBy = "rowid");

/// The file IDs of the rows by the last component of their path, the whole component and nothing less.
[[nodiscard]] std::multimap<std::string, std::string> fileIdsByName(const std::vector<ManifestRow> &rows);

/// As `manifestRows` in rowid order, for rows chosen mostly by their path: `pathCondition` (SQL over relativePath
/// alone) and `wanted` pick the paths from the catalogue's index of paths, a small part of a file that is mostly
/// property blobs, and only the rows picked are read from the table, where `rowCondition` tests the other columns.
[[nodiscard]] std::vector<ManifestRow> manifestRowsByPath(ReaderDatabase &manifest, const std::string &pathCondition,
                                                          const std::function<bool(const std::string &)> &wanted,
                                                          const std::string &rowCondition = "1");

/// The one file ID of that name; empty when there is none, more than one, or the name is empty.
[[nodiscard]] std::string uniqueFileId(const std::multimap<std::string, std::string> &fileIds, const std::string &name);
