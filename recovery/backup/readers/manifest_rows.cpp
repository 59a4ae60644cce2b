#include "recovery/backup/readers/manifest_rows.h"

#include "common/paths.h"

#include <algorithm>
#include <cstdlib>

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

std::vector<ManifestRow> manifestRowsByPath(ReaderDatabase &manifest, const std::string &pathCondition,
                                            const std::function<bool(const std::string &)> &wanted,
                                            const std::string &rowCondition)
{
    std::vector<std::int64_t> picked;
    manifest.forEachRow("SELECT rowid, relativePath FROM Files WHERE " + pathCondition, {},
                        [&](std::vector<std::string> &cells) {
                            if (wanted(cells[1]))
                                picked.push_back(std::strtoll(cells[0].c_str(), nullptr, 10));
                        });
    std::ranges::sort(picked);
    std::vector<ManifestRow> rows;
    for (const std::int64_t rowId : picked) {
        const std::vector<std::string> cells = manifest.query(
            "SELECT fileID, relativePath FROM Files WHERE rowid = ? AND (" + rowCondition + ")", {rowId});
        if (cells.size() == rowColumns)
            rows.push_back({cells[0], cells[1]});
    }
    return rows;
}

std::string uniqueFileId(const std::multimap<std::string, std::string> &fileIds, const std::string &name)
{
    if (name.empty() || fileIds.count(name) != 1)
        return {};
    return fileIds.find(name)->second;
}
