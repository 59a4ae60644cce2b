#include "recovery/backup/readers/manifest_rows.h"

#include "common/paths.h"

#include <sqlite3.h>

std::vector<ManifestRow> manifestRows(const BackupCatalogue &catalogue,
                                      const std::function<bool(const CatalogueRow &)> &wanted)
{
    std::vector<ManifestRow> rows;
    for (const CatalogueRow &row : catalogue.rows())
        if (wanted(row))
            rows.push_back({row.fileId, row.relativePath});
    return rows;
}

bool pathLike(const std::string &path, const char *pattern)
{
    return sqlite3_strlike(pattern, path.c_str(), 0) == 0;
}

std::multimap<std::string, std::string> fileIdsByName(const std::vector<ManifestRow> &rows)
{
    std::multimap<std::string, std::string> fileIds;
    for (const ManifestRow &row : rows)
        fileIds.emplace(fileNameOf(row.relativePath), row.fileId);
    return fileIds;
}

std::string uniqueFileId(const std::multimap<std::string, std::string> &fileIds, const std::string &name)
{
    if (name.empty() || fileIds.count(name) != 1)
        return {};
    return fileIds.find(name)->second;
}
