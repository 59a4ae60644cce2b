#pragma once

// The catalogue rows that a reader looks its files up in, read in one pass.

#include "recovery/backup/reader_database.h"

#include <map>
#include <set>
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

/// The file IDs of the rows that the condition selects whose path ends in one of the names, by that name, as
/// `fileIdsByName` files them; the other rows are passed over without being kept.
[[nodiscard]] std::multimap<std::string, std::string>
fileIdsNamed(ReaderDatabase &manifest, const std::string &condition, const std::set<std::string, std::less<>> &names);

/// The one file ID of that name; empty when there is none, more than one, or the name is empty.
[[nodiscard]] std::string uniqueFileId(const std::multimap<std::string, std::string> &fileIds, const std::string &name);
