#include "ios_device/util/file_utils.h"
#include "tests/support/files.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

using namespace util;

namespace {

unsigned permissions(const std::string &path)
{
    struct stat status {
    };
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

} // namespace

TEST(FileUtils, PathsAreNormalisedAndJoined)
{
    EXPECT_EQ(normalize_path("  /a//b\\c/ "), "/a/b/c");
    EXPECT_EQ(normalize_path("/"), "/");
    EXPECT_EQ(parent_directory("/a/b"), "/a");
    EXPECT_EQ(parent_directory("/a/"), "/");
    EXPECT_EQ(parent_directory("/"), "/");
    EXPECT_EQ(parent_directory("a"), "a");
    EXPECT_EQ(join_path("/a", "b"), "/a/b");
    EXPECT_EQ(join_path("/a/", "b"), "/a/b");
    EXPECT_EQ(join_path("", "b"), "b");
    EXPECT_EQ(join_path("/a", "\\b\\c"), "/a/b/c");
    EXPECT_EQ(file_name("/a/b.txt"), "b.txt");
    EXPECT_EQ(path_root("/a/b"), "/");
    EXPECT_EQ(path_root("a/b"), "");
    EXPECT_EQ(to_wide_path("/a//b\\c/"), std::filesystem::path("/a/b/c"));
    EXPECT_EQ(to_wide_path("/照片/a"), std::filesystem::path("/照片/a"));
    EXPECT_TRUE(to_wide_path("").empty());
    EXPECT_EQ(ansi_to_wide("照片"), L"照片");
}

TEST(FileUtils, TheModulePathIsTheRunningProgramBesideItsFolder)
{
    error_record error;
    const std::string program = module_path(error);
    EXPECT_FALSE(error);
    EXPECT_TRUE(std::filesystem::is_regular_file(program)) << program;
    EXPECT_EQ(parent_directory(program), module_directory());
}

TEST(FileUtils, OpenModesAndErrorRecords)
{
    const TempFolder folder;
    error_record error;
    EXPECT_FALSE(open_file(folder.path("x"), "rb", error));
    EXPECT_EQ(error.code(), -1);
    EXPECT_EQ(error.phrase(), "Invalid file open mode");

    EXPECT_FALSE(open_file(folder.path("missing"), "r", error));
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_EQ(error.phrase(), "Can't open file");
    EXPECT_THROW(open_file(folder.path("missing"), "r"), util::ferror);

    const std::string path = folder.write("f", "old content");
    {
        const file_handle file = open_file(path, " w+", error);
        ASSERT_TRUE(file) << error.message();
        write_file(file, "new", 3);
    }
    EXPECT_EQ(readFile(path), "new");
    {
        const file_handle file = open_file(path, "a");
        write_file(file, "er", 2);
    }
    EXPECT_EQ(readFile(path), "newer");
    EXPECT_EQ(file_size(path), 5);
    (void)open_file(folder.path("created"), "w");
    EXPECT_EQ(permissions(folder.path("created")), 0600u);
}

TEST(FileUtils, FoldersAreCreatedPrivateListedAndRemoved)
{
    const TempFolder folder;
    error_record error;
    const std::string deep = folder.path("a/b/c");
    create_directories(deep, error);
    ASSERT_FALSE(error) << error.message();
    create_directories(deep, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(permissions(folder.path("a/b")), 0700u);
    write_whole_file(folder.path("a/b/c/file"), "x");
    write_whole_file(folder.path("a/new/inner/file"), "y");
    folder.write("a/.hidden", "z");

    std::vector<std::string> listed;
    list_directory(listed, folder.path("a"), list_folders, "*", false, error);
    std::ranges::sort(listed);
    EXPECT_EQ(listed, (std::vector<std::string>{folder.path("a/b"), folder.path("a/new")}));
    listed.clear();
    list_directory(listed, folder.path("a"), list_files, "*", true, error);
    EXPECT_TRUE(listed.empty());
    list_directory(listed, folder.path("a"), list_everything, "*", true, error);
    EXPECT_EQ(listed.size(), 6u);

    list_directory(listed, folder.path("none"), list_everything, "*", false, error);
    EXPECT_EQ(error.phrase(), "Can't enumerate the directory");

    remove_all(folder.path("a"), error);
    EXPECT_FALSE(path_exists(folder.path("a"), error));
    EXPECT_FALSE(error);
}

// The device's temporary folder lies where every user may write.
TEST(FileUtils, RemovingATreeTakesNothingThroughAFolderThatAnotherUserSwapsForALink)
{
    SKIP_UNLESS_ROOT();
    // The whole tree, and the folder that is swapped, by its own path.
    for (const char *below : {"", "/folder"}) {
        EXPECT_FALSE(removalReachesThroughSwappedFolders([below](const std::string &tree) {
            error_record error;
            remove_all(tree + below, error);
        })) << below;
    }
}

TEST(FileUtils, MoveReplacesTheDestination)
{
    const TempFolder folder;
    error_record error;
    folder.write("from", "fresh");
    folder.write("to", "stale");
    move_file(folder.path("from"), folder.path("to"), error);
    EXPECT_FALSE(error);
    EXPECT_EQ(readFile(folder.path("to")), "fresh");
    EXPECT_GT(free_space(folder.path(), error), 0u);
}

TEST(FileUtils, WritesToAFullDiskFail)
{
    error_record error;
    const file_handle full = open_file("/dev/full", "w", error);
    ASSERT_TRUE(full) << error.message();
    write_file(full, "x", 1, error);
    EXPECT_EQ(error.code(), ENOSPC);
    EXPECT_EQ(error.phrase(), "File write failed");
}

TEST(FileUtils, EpochFormatting)
{
    EXPECT_EQ(format_epoch(-1, "%Y"), "1970");
    EXPECT_EQ(format_epoch_utc(1, "%Y-%m-%dT%H:%M:%SZ"), "1970-01-01T00:00:01Z");
    EXPECT_EQ(format_epoch(0, std::string(200, 'x').c_str()), "");
}
