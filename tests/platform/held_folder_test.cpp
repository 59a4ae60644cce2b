#include "platform/held_folder.h"
#include "tests/support/files.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

bool writeFile(const std::string &path)
{
    std::ofstream file(path);
    file << "a contact";
    return file.good();
}

bool isEmptyFolder(const std::string &path)
{
    std::error_code error;
    return fs::is_directory(path, error) && fs::is_empty(path, error);
}

/// The export's two folders below the chosen one.
const std::vector<std::string> below = {"Lumeno_Recover", "Calendar"};

} // namespace

// The user, root or not, exports into a sticky folder that every user may write, where the other user planted a
// link or a folder of its own at a level below it: nothing is written through it.
TEST(HeldFolder, AFolderBelowTheChosenOneThatIsALinkOrAnotherUsersIsRefused)
{
    SKIP_UNLESS_ROOT();
    TempFolder base;
    ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
    const std::string shared = base.path("shared");
    const std::string theirs = shared + "/theirs";
    const std::string product = shared + "/" + below[0];
    const std::string category = product + "/" + below[1];
    const struct {
        const char *what;
        std::function<bool()> plant;
    } cases[] = {
        {"the product's folder is a link to theirs", [&] { return symlink(theirs.c_str(), product.c_str()) == 0; }},
        {"the product's folder is theirs", [&] { return mkdir(product.c_str(), 0777) == 0; }},
        {"the category's folder is a link to theirs, in a product folder that they may write",
         [&] { return symlink(theirs.c_str(), category.c_str()) == 0; }},
        {"the category's folder is theirs", [&] { return mkdir(category.c_str(), 0777) == 0; }},
    };
    const struct {
        const char *who;
        bool root;
    } users[] = {{"root", true}, {"a user", false}};
    for (const auto &user : users) {
        for (const auto &planted : cases) {
            const std::string name = std::string(user.who) + ", " + planted.what;
            fs::remove_all(shared);
            ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
            ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
            if (std::string_view(planted.what).starts_with("the category")) {
                // A product folder of the user's that an earlier export left open to all.
                ASSERT_EQ(mkdir(product.c_str(), 0777), 0);
                ASSERT_EQ(chmod(product.c_str(), 0777), 0);
                if (!user.root) {
                    ASSERT_EQ(chown(product.c_str(), unprivilegedUser, unprivilegedUser), 0);
                }
            }
            ASSERT_TRUE(succeedsAsOtherUser([&] { return mkdir(theirs.c_str(), 0777) == 0 && planted.plant(); }))
                << name;
            const auto exportInto = [&] {
                const HeldFolder held = HeldFolder::open(shared, below);
                if (held.state() != HeldFolder::State::Refused || !held.writePath().empty())
                    return 1;
                return held.shownPath() == category ? 0 : 2;
            };
            const int result = user.root ? exportInto() : exitCodeAsUser(base.path("home"), exportInto);
            EXPECT_EQ(result, 0) << name;
            EXPECT_TRUE(isEmptyFolder(theirs)) << name;
        }
    }
}

TEST(HeldFolder, FilesLandInTheFolderThatWasCheckedWhateverIsSwappedOnItsPathAfterwards)
{
    TempFolder base;
    const std::string chosen = base.path("chosen");
    ASSERT_EQ(mkdir(chosen.c_str(), 0777), 0);
    // The chosen folder itself may be a link.
    ASSERT_EQ(symlink(chosen.c_str(), base.path("linked").c_str()), 0);
    const HeldFolder held = HeldFolder::open(base.path("linked"), below);
    ASSERT_EQ(held.state(), HeldFolder::State::Open) << held.error().message();
    EXPECT_EQ(held.shownPath(), base.path("linked") + "/" + below[0] + "/" + below[1]);
    // Made again, the folders are taken as they are.
    EXPECT_EQ(HeldFolder::open(chosen, below).state(), HeldFolder::State::Open);

    // Someone who may write in the chosen folder moves the export's folder away and links another in its place.
    const std::string elsewhere = base.path("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
    ASSERT_EQ(rename((chosen + "/" + below[0]).c_str(), base.path("moved").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (chosen + "/" + below[0]).c_str()), 0);
    ASSERT_TRUE(writeFile(held.writePath() + "/event.txt"));
    EXPECT_TRUE(isEmptyFolder(elsewhere));
    EXPECT_TRUE(fs::is_regular_file(base.path("moved") + "/" + below[1] + "/event.txt"));
}

TEST(HeldFolder, AFolderThatCannotBeMadeTellsWhy)
{
    TempFolder base;
    const std::string file = base.write("blocked", "not a folder");
    const HeldFolder throughFile = HeldFolder::open(file, below);
    EXPECT_EQ(throughFile.state(), HeldFolder::State::Unusable);
    EXPECT_EQ(throughFile.error(), std::errc::not_a_directory);
    EXPECT_TRUE(throughFile.writePath().empty());

    // A chosen folder that cannot be made.
    const HeldFolder belowFile = HeldFolder::open(file + "/inner", below);
    EXPECT_EQ(belowFile.state(), HeldFolder::State::Unusable);
    EXPECT_EQ(belowFile.error(), std::errc::not_a_directory);

    // A file where the product's folder should be.
    base.write("chosen/" + below[0], "not a folder");
    EXPECT_EQ(HeldFolder::open(base.path("chosen"), below).error(), std::errc::not_a_directory);
}
