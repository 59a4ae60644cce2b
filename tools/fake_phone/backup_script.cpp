#include "tools/fake_phone/backup_script.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace fs = std::filesystem;

namespace fake_phone {
namespace {

constexpr std::string_view snapshotFolder = "Snapshot";
// Moved into place at the end, as a phone finishes its manifest and status last.
constexpr std::array<std::string_view, 2> finishedLast{"Manifest.db", "Status.plist"};
constexpr std::string_view hostWritten = "Info.plist";
constexpr size_t filesPerUpload = 500;
constexpr uintmax_t bytesPerUpload = 64u << 20;

struct FolderContents {
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, uintmax_t>> files;
};

FolderContents contentsOf(const std::string &folder)
{
    FolderContents contents;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_directory())
            contents.folders.push_back(relative);
        else if (entry.is_regular_file() && relative != hostWritten)
            contents.files.emplace_back(relative, entry.file_size());
    }
    std::sort(contents.folders.begin(), contents.folders.end());
    std::sort(contents.files.begin(), contents.files.end());
    return contents;
}

bool isFinishedLast(const std::string &relative)
{
    return std::find(finishedLast.begin(), finishedLast.end(), relative) != finishedLast.end();
}

} // namespace

std::vector<BackupStep> backupOfFolder(const std::string &folder, const std::string &udid)
{
    const FolderContents contents = contentsOf(folder);
    const std::string snapshot = udid + "/" + std::string(snapshotFolder);
    std::vector<BackupStep> steps{step::FreeSpace{}, step::CreateDirectory{snapshot}};
    for (const auto &relative : contents.folders)
        steps.push_back(step::CreateDirectory{udid + "/" + relative});

    step::Upload batch;
    uintmax_t batchBytes = 0;
    step::Move intoPlace;
    for (const auto &[relative, size] : contents.files) {
        const bool last = isFinishedLast(relative);
        const std::string target = (last ? snapshot : udid) + "/" + relative;
        if (last)
            intoPlace.items.emplace_back(target, udid + "/" + relative);
        batch.files.push_back({relative, target, (fs::path(folder) / relative).string()});
        batchBytes += size;
        if (batch.files.size() >= filesPerUpload || batchBytes >= bytesPerUpload) {
            steps.push_back(std::move(batch));
            batch = {};
            batchBytes = 0;
        }
    }
    if (!batch.files.empty())
        steps.push_back(std::move(batch));
    if (!intoPlace.items.empty())
        steps.push_back(std::move(intoPlace));
    steps.push_back(step::Remove{{snapshot}});
    steps.push_back(step::Final{});
    return steps;
}

} // namespace fake_phone
