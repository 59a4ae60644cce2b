#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/utf.h"
#include "tests/support/files.h"

#include <filesystem>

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

TEST(Folders, AreForTheUserAlone)
{
    for (const std::string &folder : {userConfigFolder(), userCacheFolder(), userLogFolder(), userRuntimeFolder()})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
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
