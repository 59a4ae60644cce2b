#pragma once

// The catalogue rows that a reader looks its files up in.

#include "recovery/backup/backup_catalogue.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

/// A file of the catalogue: its ID and its path inside its domain.
struct ManifestRow {
    std::string fileId;
    std::string relativePath;
};

/// The rows of the catalogue that `wanted` picks, in rowid order.
[[nodiscard]] std::vector<ManifestRow> manifestRows(const BackupCatalogue &catalogue,
                                                    const std::function<bool(const CatalogueRow &)> &wanted);

/// Whether a path matches a pattern as SQL's LIKE matches it: "%" any run, "_" any one character, ASCII letters in
/// either case alike.
[[nodiscard]] bool pathLike(const std::string &path, const char *pattern);

/// The file IDs of the rows by the last component of their path, the whole component and nothing less.
[[nodiscard]] std::multimap<std::string, std::string> fileIdsByName(const std::vector<ManifestRow> &rows);

/// The one file ID of that name; empty when there is none, more than one, or the name is empty.
[[nodiscard]] std::string uniqueFileId(const std::multimap<std::string, std::string> &fileIds, const std::string &name);
