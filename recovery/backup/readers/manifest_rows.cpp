#include "recovery/backup/readers/manifest_rows.h"

#include "common/paths.h"

namespace {

constexpr size_t rowColumns = 2;

} // namespace

std::vector<ManifestRow> manifestRows(ReaderDatabase &manifest, const std::string &condition,
                                      const std::vector<ReaderDatabase::Value> &values, const std::string &orderBy)
{
    const std::vector<std::string> cells =
        manifest.query("SELECT fileID, relativePath FROM Files WHERE " + condition + " ORDER BY " + orderBy, values);
    std::vector<ManifestRow> rows;
    rows.reserve(cells.size() / rowColumns);
    for (size_t cell = 0; cell + 1 < cells.size(); cell += rowColumns)
        rows.push_back({cells[cell], cells[cell + 1]});
    return rows;
}

std::multimap<std::string, std::string> fileIdsByName(const std::vector<ManifestRow> &rows)
{
    std::multimap<std::string, std::string> fileIds;
    for (const ManifestRow &row : rows)
        fileIds.emplace(fileNameOf(row.relativePath), row.fileId);
    return fileIds;
}

std::multimap<std::string, std::string> fileIdsNamed(ReaderDatabase &manifest, const std::string &condition,
                                                     const std::set<std::string, std::less<>> &names)
{
    std::multimap<std::string, std::string> fileIds;
    manifest.forEachRow("SELECT fileID, relativePath FROM Files WHERE " + condition + " ORDER BY rowid", {},
                        [&](std::vector<std::string> &cells) {
                            if (std::string name = fileNameOf(cells[1]); names.contains(name))
                                fileIds.emplace(std::move(name), std::move(cells[0]));
                        });
    return fileIds;
}

std::string uniqueFileId(const std::multimap<std::string, std::string> &fileIds, const std::string &name)
{
    if (name.empty() || fileIds.count(name) != 1)
        return {};
    return fileIds.find(name)->second;
}
