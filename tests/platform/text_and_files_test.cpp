#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/utf.h"
#include "tests/support/files.h"
#include "tests/support/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

TEST(Utf, RoundTripsEveryLength)
{
    const std::string text = "aé中😀";
    EXPECT_EQ(utf8ToWide(text), L"aé中😀");
    EXPECT_EQ(wideToUtf8(utf8ToWide(text)), text);
    EXPECT_EQ(utf8ToUtf16(text), u"aé中😀");
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(text)), text);
}

TEST(Utf, ReplacesWhatIsInvalid)
{
    // A stray trail byte, a cut-off character, an overlong "/" and an encoded surrogate.
    EXPECT_EQ(utf8ToWide("\x80|\xE4\xB8|\xC0\xAF|\xED\xA0\x80"), L"\uFFFD|\uFFFD|\uFFFD|\uFFFD");
    EXPECT_EQ(utf16ToUtf8(std::u16string{0xD800, u'a'}), "\uFFFDa");
}

TEST(Utf, TheCodePagesOfOtherSystemsAreUtf8OrChinese)
{
    const std::string chinese = "中文 a";
    const std::string gbk = "\xD6\xD0\xCE\xC4 a"; // the same text in code page 936
    const std::string notUtf8 = "\xFF\xC0"
                                "a";
    EXPECT_EQ(ansiToWide(chinese), L"中文 a");
    EXPECT_EQ(wideToAnsi(L"中文 a"), chinese);
    EXPECT_EQ(multiByteToWide(chinese.c_str(), CodePage::Utf8), L"中文 a");
    EXPECT_EQ(multiByteToWide(chinese.c_str(), CodePage::Ansi), L"中文 a");
    EXPECT_EQ(wideToMultiByte(L"中文 a", CodePage::Ansi), chinese);
    EXPECT_EQ(utf8ToAnsi(chinese.c_str()), chinese);
    EXPECT_EQ(gbkToWide(gbk), L"中文 a");
    EXPECT_EQ(wideToMultiByte(L"中文 a", CodePage::Gbk), gbk);

    // Bytes that are no text in the code page cost only themselves.
    EXPECT_EQ(ansiToWide(notUtf8), L"\uFFFD\uFFFDa");
    EXPECT_EQ(utf8ToAnsi(notUtf8.c_str()), "\uFFFD\uFFFDa");
    EXPECT_EQ(gbkToWide("\xD6\xD0\xFF\xCE\xC4"), L"中\uFFFD文");
    EXPECT_EQ(gbkToWide("\xD6"), L"\uFFFD");
    EXPECT_EQ(wideToMultiByte(L"中😀文", CodePage::Gbk), "\xD6\xD0?\xCE\xC4");
    EXPECT_EQ(gbkToWide(std::string("\xD6\xD0\0\xCE\xC4", 5)), L"中");
    EXPECT_EQ(multiByteToWide(nullptr, CodePage::Gbk), L"");
}

TEST(Utf, APointerAndLengthConvertExactlyThatManyUnits)
{
    const std::string withNul("中\0文", 7);
    EXPECT_EQ(utf8ToWide(withNul.c_str(), -1), L"中");
    EXPECT_EQ(utf8ToWide(withNul.c_str(), 7), std::wstring(L"中\0文", 3));
    EXPECT_EQ(ansiToWide(withNul.c_str(), 3), L"中");
    EXPECT_EQ(ansiToWide("\xE4\xB8", 2), L"\uFFFD");
    const std::wstring wide(L"中\0文", 3);
    EXPECT_EQ(wideToUtf8(wide.c_str(), 3), withNul);
    EXPECT_EQ(wideToAnsi(wide.c_str(), -1), "中");
    EXPECT_EQ(wideToUtf8(L"", -1), "");
    EXPECT_EQ(wideToAnsi(nullptr, -1), "");
}

TEST(Utf, PathsAndComparisons)
{
    EXPECT_EQ(toBackslashPath(L"C:/照片/a\\b/"), L"C:\\照片\\a\\b\\");
    EXPECT_EQ(toLowerWide(L"iPHONE 中文 ÄÖ"), L"iphone 中文 äö");
    EXPECT_TRUE(equalsWide(L"中文", L"中文"));
    EXPECT_FALSE(equalsWide(L"中文", L"中"));
    EXPECT_FALSE(equalsWide(std::wstring(L"中\0", 2), L"中"));
    EXPECT_FALSE(equalsWide(L"", nullptr));
}

TEST(Folders, AreForTheUserAlone)
{
    for (const std::string &folder : {userConfigFolder(), userCacheFolder(), userLogFolder(), userRuntimeFolder()})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
}

// A private folder that exists already is taken only when no one else may have put it there or may write in it.
TEST(Folders, APrivateFolderThatIsAnotherUsersOrThatOthersMayWriteIsRefused)
{
    const TempFolder folder;
    const auto made = [&](const char *name, fs::perms mode) {
        const std::string path = folder.path(name);
        fs::create_directory(path);
        fs::permissions(path, mode);
        return path;
    };
    const std::string own = made("own", fs::perms::owner_all);
    const std::string readable =
        made("readable", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read | fs::perms::group_exec |
                             fs::perms::others_exec);
    const std::string open = made("open", fs::perms::all);
    const std::string groupWrites = made("group", fs::perms::owner_all | fs::perms::group_all);
    const std::string sticky = made("sticky", fs::perms::all | fs::perms::sticky_bit);
    fs::create_symlink(own, folder.path("link-to-own"));
    fs::create_symlink(open, folder.path("link-to-open"));
    const std::pair<std::string, bool> cases[] = {
        {own, true},
        {own + "/new/deeper/", true},
        {readable, true},
        {open, false},
        {groupWrites, false},
        {sticky, false},
        {folder.path("link-to-own"), true},
        {folder.path("link-to-open"), false},
        {folder.write("file", "x"), false},
        // Where others may rename what lies in a folder on the way, they may swap ours for their own at any time.
        {made("open/own", fs::perms::owner_all), false},
        {made("open/own/deeper", fs::perms::owner_all), false},
        {made("sticky/own", fs::perms::owner_all), true},
        {folder.path("link-to-open") + "/own", false},
    };
    for (const auto &[path, accepted] : cases)
        EXPECT_EQ(createPrivateFolder(path), accepted) << path;
    EXPECT_EQ(fs::status(own + "/new/deeper").permissions(), fs::perms::owner_all);

    if (geteuid() != 0)
        return;
    const std::string theirs = made("theirs", fs::perms::owner_all);
    ASSERT_EQ(chown(theirs.c_str(), 4242, 4242), 0);
    EXPECT_FALSE(createPrivateFolder(theirs));
    // A link that another user made, even to a folder of ours.
    ASSERT_EQ(lchown(folder.path("link-to-own").c_str(), 4242, 4242), 0);
    EXPECT_FALSE(createPrivateFolder(folder.path("link-to-own")));
    // Nor a folder reached through that link: its owner may point it at a folder of its own at any time.
    EXPECT_FALSE(createPrivateFolder(folder.path("link-to-own") + "/below"));
    // Nor in a folder of another user's, who may rename what lies in it however its bits are set.
    const std::string inTheirs = theirs + "/own";
    fs::create_directory(inTheirs);
    EXPECT_FALSE(createPrivateFolder(inTheirs));
    fs::permissions(theirs, fs::perms::all | fs::perms::sticky_bit);
    EXPECT_FALSE(createPrivateFolder(inTheirs));
}

namespace {

/// A group that names a member and that no account has as its own, so that only its list of members says who is in it.
std::optional<gid_t> groupNamingAMember()
{
    std::vector<gid_t> candidates;
    setgrent();
    while (const group *entry = getgrent()) {
        if (entry->gr_mem && entry->gr_mem[0])
            candidates.push_back(entry->gr_gid);
    }
    endgrent();
    setpwent();
    while (const passwd *account = getpwent())
        std::erase(candidates, account->pw_gid);
    endpwent();
    return candidates.empty() ? std::nullopt : std::optional(candidates.front());
}

} // namespace

// The members of a folder's group may swap what lies in it: a folder on the way that its group may write keeps its
// entries only when that group is the user's alone. The group of the user without privileges, "nogroup", is also
// the own group of other accounts; that of the other user of the tests has no member but it.
TEST(Folders, AFolderOnTheWayThatItsGroupMayWriteIsTakenOnlyWhenTheGroupIsTheUsersAlone)
{
    SKIP_UNLESS_ROOT();
    const TempFolder folder;
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const auto groupWritable = [&](const std::string &name, unsigned user) {
        const std::string path = folder.path(name);
        fs::create_directory(path);
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_all);
        return chown(path.c_str(), user, user) == 0 ? path : std::string();
    };
    const std::string shared = groupWritable("shared", unprivilegedUser);
    const std::string alone = groupWritable("alone", otherUser);
    ASSERT_FALSE(shared.empty() || alone.empty());

    EXPECT_EQ(exitCodeAsUser(folder.path("home"), [&] { return createPrivateFolder(shared + "/own") ? 1 : 0; }), 0);
    EXPECT_TRUE(succeedsAsOtherUser([&] { return createPrivateFolder(alone + "/own"); }));

    // A group that the account list gives a member, but no account as its own: that member may swap what lies there.
    const std::optional<gid_t> named = groupNamingAMember();
    if (!named) {
        std::printf("[  SKIPPED ] no group of this machine names a member without being an account's own\n");
        return;
    }
    const std::string listed = groupWritable("listed", otherUser);
    ASSERT_EQ(chown(listed.c_str(), otherUser, *named), 0);
    EXPECT_TRUE(succeedsAsOtherUser([&] { return !createPrivateFolder(listed + "/own"); }, *named));
}

TEST(IniFile, ValuesComeBackAndCannotAddKeys)
{
    const TempFolder folder;
    IniFile file;
    file.setValue("Phone", "Name", "小明\r\nFullPath = /");
    file.setValue("Phone", "Padded", " a ");
    ASSERT_FALSE(file.save(folder.path("a.ini")));

    EXPECT_TRUE(readFile(folder.path("a.ini")).starts_with("[Phone]\r\nName = 小明"));
    const auto loaded = IniFile::load(folder.path("a.ini"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->value("phone", "NAME"), "小明  FullPath = /");
    EXPECT_EQ(loaded->value("Phone", "Padded"), " a ");
    EXPECT_FALSE(loaded->value("Phone", "FullPath"));
    EXPECT_TRUE(file.save(folder.path("missing/a.ini")));
}
