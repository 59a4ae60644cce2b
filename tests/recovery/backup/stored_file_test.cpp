#include "recovery/backup/stored_file.h"
#include "recovery/backup/stored_file_set.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

constexpr std::string_view id = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";

} // namespace

TEST(StoredFile, PrefersTheSubFolderAndFallsBackToTheTop)
{
    TempFolder nested, flat, empty;
    nested.write("3d/" + std::string(id), "x");
    flat.write(std::string(id), "x");

    EXPECT_EQ(storedFilePath(nested.path(), "3D0D7E5FB2CE288813306E4D4636395E047A3D28"),
              nested.path("3d/" + std::string(id)));
    EXPECT_EQ(storedFilePath(flat.path(), id), flat.path(id));
    EXPECT_EQ(storedFilePath(empty.path(), id), empty.path("3d/" + std::string(id)));
}

TEST(StoredFile, RefusesWhatIsNoFileId)
{
    for (const std::string_view text :
         {"", "../../x", "3d0d7e5fb2ce288813306e4d4636395e047a3d2", "3d0d7e5fb2ce288813306e4d4636395e047a3d28/",
          "3d/3d0d7e5fb2ce288813306e4d46363"})
        EXPECT_EQ(storedFilePath("/backup/", text), "") << text;
}

TEST(StoredFileSet, FindsWhatTheFileSystemFindsInBothLayouts)
{
    // One ID a case: where its file lies, and where the listing must find it ("" for nowhere).
    struct Case {
        std::string id;
        std::string stored;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"aa00000000000000000000000000000000000001", "aa/aa00000000000000000000000000000000000001",
         "aa/aa00000000000000000000000000000000000001"},
        {"bb00000000000000000000000000000000000002", "bb00000000000000000000000000000000000002",
         "bb00000000000000000000000000000000000002"},
        {"CC00000000000000000000000000000000000003", "cc/cc00000000000000000000000000000000000003",
         "cc/cc00000000000000000000000000000000000003"},
        {"dd00000000000000000000000000000000000004", "DD/DD00000000000000000000000000000000000004", ""},
        {"ee00000000000000000000000000000000000005", "ee/ee00000000000000000000000000000000000005/inside", ""},
        {"ff00000000000000000000000000000000000006", "", ""},
        {"../../ff0000000000000000000000000000000000", "", ""},
        // A longer name is no stored file, not one of its first forty characters.
        {"a100000000000000000000000000000000000001", "a1/a1000000000000000000000000000000000000012", ""},
        {"a200000000000000000000000000000000000002", "a2000000000000000000000000000000000000023", ""},
    };
    TempFolder backup;
    for (const Case &entry : cases)
        if (!entry.stored.empty())
            backup.write(entry.stored, "x");
    // A file in both places is found in its sub-folder; a link counts as the file it names, a broken one as nothing.
    backup.write("ab/ab00000000000000000000000000000000000007", "x");
    backup.write("ab00000000000000000000000000000000000007", "x");
    std::filesystem::create_symlink(backup.path("bb00000000000000000000000000000000000002"),
                                    backup.path("ab/ab00000000000000000000000000000000000008"));
    std::filesystem::create_symlink(backup.path("missing"), backup.path("ab00000000000000000000000000000000000009"));

    const StoredFileSet files(backup.path());
    for (const Case &entry : cases)
        EXPECT_EQ(files.existingPath(entry.id), entry.expected.empty() ? "" : backup.path(entry.expected)) << entry.id;
    EXPECT_EQ(files.existingPath("ab00000000000000000000000000000000000007"),
              backup.path("ab/ab00000000000000000000000000000000000007"));
    EXPECT_EQ(files.existingPath("ab00000000000000000000000000000000000008"),
              backup.path("ab/ab00000000000000000000000000000000000008"));
    EXPECT_EQ(files.existingPath("ab00000000000000000000000000000000000009"), "");
    EXPECT_EQ(StoredFileSet(backup.path("absent/")).existingPath("aa00000000000000000000000000000000000001"), "");
}
