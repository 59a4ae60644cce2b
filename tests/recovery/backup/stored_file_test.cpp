#include "recovery/backup/stored_file.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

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
