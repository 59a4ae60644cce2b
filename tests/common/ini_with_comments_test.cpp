#include "common/ini_text_format.h"
#include "common/ini_with_comments.h"
#include "tests/support/files.h"
#include "tests/support/time_limit.h"
#include "tests/support/unprivileged.h"

#include <QBuffer>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string_view>

namespace {

QSettings::SettingsMap readText(const std::string &text, bool *clean = nullptr)
{
    QByteArray bytes = QByteArray::fromStdString(text);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    const bool result = myReadFunc(buffer, map);
    if (clean)
        *clean = result;
    return map;
}

std::string writeText(const QSettings::SettingsMap &map)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(myWriteFunc(buffer, map));
    return bytes.toStdString();
}

const std::string commentedFile = "# Language settings\n"
                                  "[Configuration]\n"
                                  "  ; the name as the menu shows it\n"
                                  "LanguageType = English\n"
                                  "Fonts = \"Noto Sans, Noto Serif\"\n"
                                  "Order = zh, en, ja\n"
                                  "\n"
                                  "# 最后一行注释\n";

} // namespace

TEST(IniWithComments, ChangingOneValueKeepsTheCommentsOnTheirLines)
{
    TempFolder folder;
    const std::string path = folder.write("TXLang.ini", commentedFile);
    {
        IniWithComments untouched(QString::fromStdString(path));
        EXPECT_EQ(untouched.value("Configuration/LanguageType").toString(), "English");
    }
    EXPECT_EQ(readFile(path), commentedFile);

    const std::string other = folder.write("other.ini", "; another file's comment\n[a]\nb = 1\n");
    {
        IniWithComments another(QString::fromStdString(other));
    }
    {
        IniWithComments settings(QString::fromStdString(path));
        EXPECT_EQ(settings.value("Configuration/Fonts").toString(), "Noto Sans, Noto Serif");
        EXPECT_EQ(settings.value("Configuration/Order").toStringList(), QStringList({"zh", "en", "ja"}));
        EXPECT_TRUE(settings.setValue("Configuration/LanguageType", "ChineseSimplified"));
        EXPECT_TRUE(settings.setValue("Configuration/Fonts", "Noto Sans CJK SC, Noto Serif"));
        EXPECT_TRUE(settings.setValue("Configuration/Order", QStringList{"ja", "zh"}));
        EXPECT_TRUE(settings.setValue("Configuration/Padding", " 2 "));
    }
    const std::string rewritten = readFile(path);
    EXPECT_EQ(rewritten, "# Language settings\n"
                         "[Configuration]\n"
                         "  ; the name as the menu shows it\n"
                         "Fonts = \"Noto Sans CJK SC, Noto Serif\"\n"
                         "LanguageType = ChineseSimplified\n"
                         "Order = ja,zh\n"
                         "Padding = \" 2 \"\n"
                         "# 最后一行注释\n");

    IniWithComments reread(QString::fromStdString(path));
    EXPECT_EQ(reread.value("Configuration/Fonts").toString(), "Noto Sans CJK SC, Noto Serif");
    EXPECT_EQ(reread.value("Configuration/Order").toStringList(), QStringList({"ja", "zh"}));
    EXPECT_EQ(reread.value("Configuration/Padding").toString(), " 2 ");
}

TEST(IniWithComments, ReadsValuesAsTheFormatDefinesThem)
{
    const QSettings::SettingsMap map = readText("[General]\n"
                                                "top = 1\n"
                                                "[%General]\n"
                                                "inner = 2\n"
                                                "[Texts]\n"
                                                "pair = one, two\n"
                                                "quoted = \"one, two\"\n"
                                                "trailing = one,\n"
                                                "cut = value ; comment\n"
                                                "kept = \"a;b#c\"\n"
                                                "escaped = a\\,b\n"
                                                "at = @@home\n"
                                                "rect = @Rect(1 2 3 4)\n"
                                                "short = @Rect(1 2 3)\n"
                                                "size = @Size(5 6)\n"
                                                "point = @Point(7 x)\n"
                                                "bytes = @ByteArray(abc)\n"
                                                "no separator here\n"
                                                " = nameless\n");
    const std::pair<const char *, QVariant> cases[] = {
        {"top", "1"},
        {"general/inner", "2"},
        {"Texts/pair", QVariantList{"one", "two"}},
        {"Texts/quoted", "one, two"},
        {"Texts/trailing", QVariantList{"one", ""}},
        {"Texts/cut", "value"},
        {"Texts/kept", "a;b#c"},
        {"Texts/escaped", "a\\,b"},
        {"Texts/at", "@home"},
        {"Texts/rect", QRect(1, 2, 3, 4)},
        {"Texts/short", "@Rect(1 2 3)"},
        {"Texts/size", QSize(5, 6)},
        {"Texts/point", QPoint(7, 0)},
        {"Texts/bytes", QByteArray("abc")},
    };
    for (const auto &[key, value] : cases)
        EXPECT_EQ(map.value(key), value) << key;
    EXPECT_EQ(map.size(), std::size(cases));

    bool clean = true;
    readText("[open\nkey = x\n", &clean);
    EXPECT_FALSE(clean);
    readText("key = ends in \\\n", &clean);
    EXPECT_FALSE(clean);
}

TEST(IniWithComments, WritesSortedKeysUnderTheHeadersOfTheirGroups)
{
    EXPECT_EQ(writeText({{"a/x", 1}, {"y", "abc"}}), "[a]\r\nx = 1\r\n\r\n[General]\r\ny = abc\r\n");
    EXPECT_EQ(writeText({{"A/x", 1}, {"a/y", 2}}), "[A]\r\nx = 1\r\n\r\n[a]\r\ny = 2\r\n");
    EXPECT_EQ(writeText({{"general/x", "@home"}}), "[%General]\r\nx = @@home\r\n");

    const QVariant values[] = {QRect(1, 2, 3, 4), QSize(5, 6),    QPoint(-7, 8), QByteArray("a,b"),
                               QVariant(),        "@Rect(1 2 3)", "x;y",         QStringList{"a b", "c,d"}};
    for (const QVariant &value : values) {
        const QSettings::SettingsMap map = readText(writeText({{"k", value}}));
        EXPECT_TRUE(survivesIniRoundTrip(value)) << valueToIniText(value).value_or("").toStdString();
        if (value.userType() == QMetaType::QStringList)
            EXPECT_EQ(map.value("k").toStringList(), value.toStringList());
        else
            EXPECT_EQ(map.value("k"), value) << valueToIniText(value).value_or("").toStdString();
    }
}

TEST(IniWithComments, RefusesValuesThatWouldNotReadBack)
{
    TempFolder folder;
    const std::string path = folder.write("settings.ini", "[a]\nkey = old\n");
    {
        IniWithComments settings(QString::fromStdString(path));
        for (const QVariant &value :
             {QVariant("two\nlines"), QVariant(" \"quote, then a comma"), QVariant(QStringList{"alone"}),
              QVariant(QStringList{}), QVariant(QStringList{"a", " \"b,c"}),
              // UTF-8 has no form for half of a surrogate pair.
              QVariant(QString("a") + QChar(0xD800) + "b")}) {
            EXPECT_FALSE(settings.setValue("a/key", value)) << value.toString().toStdString();
            EXPECT_EQ(settings.value("a/key").toString(), "old");
        }
    }
    EXPECT_EQ(readFile(path), "[a]\nkey = old\n");
    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_FALSE(myWriteFunc(buffer, {{"a/key", "old"}, {"b/key", " \"quote, then a comma"}}));

    const std::string broken = "# kept\n[unterminated\nkey = value\n";
    const std::string brokenPath = folder.write("broken.ini", broken);
    {
        IniWithComments settings(QString::fromStdString(brokenPath));
        EXPECT_FALSE(settings.setValue("key", "new"));
    }
    EXPECT_EQ(readFile(brokenPath), broken);
}

TEST(IniWithComments, EveryValueOfARewrittenFileReadsBackAsBefore)
{
    TempFolder folder;
    // Values that the reader takes from lines a person wrote, and that a careless writer would quote into a list or
    // leave with a final "\\" that spoils the whole file.
    const std::string path = folder.write("settings.ini", "[a]\n"
                                                          "quote = \"a,b\n"
                                                          "slash = \"abc\\\"\n"
                                                          "other = old\n");
    const std::pair<const char *, QVariant> kept[] = {
        {"a/quote", "\"a,b"},
        {"a/slash", "abc\\"},
    };
    const char *given[] = {"\"a,b", "\"abc\\\"", "ends in \\", "a stray \"quote, then a comma"};
    {
        IniWithComments settings(QString::fromStdString(path));
        for (const auto &[key, value] : kept)
            ASSERT_EQ(settings.value(key), value) << key;
        EXPECT_TRUE(settings.setValue("a/other", "new"));
        for (int i = 0; i < std::ssize(given); ++i)
            EXPECT_TRUE(settings.setValue(QString("b/%1").arg(i), given[i])) << given[i];
    }
    IniWithComments reread(QString::fromStdString(path));
    for (const auto &[key, value] : kept)
        EXPECT_EQ(reread.value(key), value) << key << "\n" << readFile(path);
    EXPECT_EQ(reread.value("a/other").toString(), "new");
    for (int i = 0; i < std::ssize(given); ++i)
        EXPECT_EQ(reread.value(QString("b/%1").arg(i)).toString(), given[i]) << readFile(path);
    EXPECT_TRUE(reread.setValue("a/other", "again")) << "a fresh read of the rewritten file failed";
}

TEST(IniWithComments, AStoredValueThatCannotBeWrittenBackKeepsTheFileAsItIs)
{
    TempFolder folder;
    // Lines a person may write: their values read, but no line that the writer can make gives them back.
    for (const std::string line : {"k = \\ ,", "k = a,\\ ,b"}) {
        const std::string original = "# edited by hand\n[a]\n" + line + "\nother = old\n";
        const std::string path = folder.write("settings.ini", original);
        {
            IniWithComments settings(QString::fromStdString(path));
            ASSERT_TRUE(settings.value("a/k").isValid()) << line;
            EXPECT_FALSE(settings.setValue("a/other", "new")) << line;
            EXPECT_EQ(settings.value("a/other").toString(), "old") << line;
        }
        EXPECT_EQ(readFile(path), original);
    }
}

TEST(IniWithComments, AFileSpoiledByAnotherWriterBeforeOurWriteKeepsItsKeys)
{
    TempFolder folder;
    const std::string path = folder.write("settings.ini", "# kept\n[a]\none = 1\ntwo = 2\n");
    // Another program, or a person's editor, saves the file with a slip after our change and before our write.
    const std::string spoiled = "# kept\n[a]\none = 1\ntwo = 2\n[unterminated\nthree = 3\n";
    {
        IniWithComments settings(QString::fromStdString(path));
        EXPECT_TRUE(settings.setValue("a/one", "new"));
        folder.write("settings.ini", spoiled);
    }
    EXPECT_EQ(readFile(path), spoiled);
}

TEST(IniWithComments, AFileInAFolderThatCannotBeWrittenRefusesChanges)
{
    // The rewrite puts a new file and its lock beside the old one: a writable file in a read-only folder cannot take
    // it.
    const auto refused = [](const std::string &home) {
        const std::string original = "[a]\nkey = old\n";
        const std::string path = home + "locked/settings.ini";
        writeFile(path, original);
        std::filesystem::permissions(home + "locked",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        int result = 0;
        {
            IniWithComments settings(QString::fromStdString(path));
            result |= settings.setValue("a/key", "new") ? 1 : 0;
            result |= settings.value("a/key").toString() == "old" ? 0 : 2;
        }
        result |= readFile(path) == original ? 0 : 4;
        std::filesystem::permissions(home + "locked", std::filesystem::perms::owner_all);
        return result;
    };
    const TempFolder folder;
    if (!runsAsRoot()) {
        EXPECT_EQ(refused(folder.path()), 0);
        return;
    }
    // Root may write anywhere: a user tries it.
    std::filesystem::permissions(folder.path(),
                                 std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    const std::string home = folder.path("home/");
    EXPECT_EQ(exitCodeAsUser(home, [&] { return refused(home); }), 0)
        << "1: accepted, 2: the value changed, 4: the file changed, -1: no user";
}

TEST(IniWithComments, ARewriteKeepsTheFilesModeAndOwner)
{
    TempFolder folder;
    const std::string path = folder.write("settings.ini", "# shared with the other programs\n[a]\nkey = old\n");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // As root the file may belong to the user whose settings these are; a user keeps its own files anyway.
    const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
    ASSERT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    {
        IniWithComments settings(QString::fromStdString(path));
        EXPECT_TRUE(settings.setValue("a/key", "new"));
    }
    EXPECT_EQ(readFile(path), "# shared with the other programs\n[a]\nkey = new\n");
    struct stat status {
    };
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(status.st_uid, owner);
}

TEST(IniWithComments, RefusesKeysThatWouldNotReadBack)
{
    TempFolder folder;
    const std::string original = "[a]\nkey = old\n";
    const std::string path = folder.write("settings.ini", original);
    {
        IniWithComments settings(QString::fromStdString(path));
        // Each of these would be cut, split or renamed by the reader: the file cannot hold it.
        for (const char *key : {"a;b", "a=b", "x]y/name", "a/#note", "a/[b", "a\"b", " padded", "group /name",
                                "General/name", "%general/name", "two\nlines", "", "/"}) {
            EXPECT_FALSE(settings.setValue(key, "1")) << key;
            EXPECT_FALSE(settings.value(key).isValid()) << key;
        }
    }
    EXPECT_EQ(readFile(path), original);

    const char *kept[] = {"x]y", "a,b", "a\\b", "a/b/c", "general/name", "a;b/name", "a//d/"};
    {
        IniWithComments settings(QString::fromStdString(path));
        for (const char *key : kept)
            EXPECT_TRUE(settings.setValue(key, key)) << key;
    }
    IniWithComments reread(QString::fromStdString(path));
    for (const char *key : kept)
        EXPECT_EQ(reread.value(key).toString(), key) << key;
    EXPECT_EQ(reread.value("a/key").toString(), "old");
}

TEST(IniWithComments, AFileBehindALinkKeepsItsCommentsAndTheLinkStays)
{
    TempFolder folder;
    const std::string target = folder.write("shared/TXLang.ini", "# kept with the file\n[a]\nkey = old\n");
    const std::filesystem::path link = folder.path("TXLang.ini");
    std::filesystem::create_symlink(target, link);
    {
        IniWithComments settings(QString::fromStdString(link.string()));
        EXPECT_TRUE(settings.setValue("a/key", "new"));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(target), "# kept with the file\n[a]\nkey = new\n");
}

TEST(IniWithComments, AFileThatCannotBeWrittenRefusesChanges)
{
    TempFolder folder;
    // A regular file stands where the settings file's folder would be: neither can be made.
    folder.write("blocked", "");
    IniWithComments settings(folder.qpath("blocked/settings.ini"));
    EXPECT_FALSE(settings.setValue("a/key", "new"));
    EXPECT_FALSE(settings.value("a/key").isValid());
}

// What stands at the path may be no settings file at all: a pipe that no one writes, a device that never ends, or a
// file too large to be one. It is neither read nor replaced, and no change is taken.
TEST(IniWithComments, WhatIsNoRegularFileOrTooLargeIsNeitherReadNorWritten)
{
    const TimeLimit limit(std::chrono::seconds(10));
    TempFolder folder;
    ASSERT_EQ(mkfifo(folder.path("pipe.ini").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder.path("zero.ini"));
    const std::string large = folder.write("large.ini", "[a]\nkey = old\n");
    std::filesystem::resize_file(large, IniWithComments::largestFileBytes + 1);
    for (const char *name : {"pipe.ini", "zero.ini", "large.ini"}) {
        const auto before = std::filesystem::symlink_status(folder.path(name)).type();
        {
            IniWithComments settings(folder.qpath(name));
            EXPECT_FALSE(settings.value("a/key").isValid()) << name;
            EXPECT_FALSE(settings.setValue("a/key", "new")) << name;
        }
        EXPECT_EQ(std::filesystem::symlink_status(folder.path(name)).type(), before) << name;
    }
    EXPECT_EQ(std::filesystem::file_size(large), IniWithComments::largestFileBytes + 1);
}

// Another writer of the file may put a pipe, a link, a device or a huge file in its place after it was read.
TEST(IniWithComments, WhatReplacesTheFileAfterItWasReadIsNeitherReadNorWritten)
{
    const TimeLimit limit(std::chrono::seconds(10));
    TempFolder folder;
    const std::pair<const char *, std::function<void(const std::string &)>> replacements[] = {
        {"a pipe",
         [](const std::string &path) {
             std::filesystem::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         }},
        {"a link to another file",
         [&](const std::string &path) {
             std::filesystem::remove(path);
             std::filesystem::create_symlink(folder.write("other.ini", "[a]\nkey = other\n"), path);
         }},
        // A device of the test's own, as a rewrite through the link would replace it.
        {"a link to an endless device",
         [&](const std::string &path) {
             std::filesystem::remove(path);
             std::filesystem::create_symlink(folder.path("zero"), path);
         }},
        {"a file too large",
         [](const std::string &path) { std::filesystem::resize_file(path, IniWithComments::largestFileBytes + 1); }},
    };
    const bool ownDevice = mknod(folder.path("zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    for (const auto &[what, replace] : replacements) {
        if (std::string_view(what).find("device") != std::string_view::npos && !ownDevice)
            continue; // only root makes a device
        const std::string path = folder.write("settings.ini", "# kept\n[a]\nkey = old\n");
        const auto replaced = [&] { return std::filesystem::symlink_status(path).type(); };
        std::filesystem::file_type after{};
        {
            IniWithComments settings(QString::fromStdString(path));
            ASSERT_EQ(settings.value("a/key").toString(), "old") << what;
            replace(path);
            after = replaced();
            EXPECT_FALSE(settings.setValue("a/key", "new")) << what;
        }
        EXPECT_EQ(replaced(), after) << what;
        std::filesystem::remove(path);
    }
}

// In a folder that every user may write in, as /tmp, a file of another user's that the user may write cannot be
// replaced: the change is refused when it is made, not lost afterwards.
TEST(IniWithComments, AChangeThatTheFolderRefusesToTakeIsReportedAtOnce)
{
    SKIP_UNLESS_ROOT();
    const TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
    const std::string original = "# theirs\n[a]\nkey = old\n";
    const std::string path = folder.write("settings.ini", original);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const std::string home = folder.path("home/");
    const int result = exitCodeAsUser(home, [&] {
        int failed = 0;
        {
            IniWithComments settings(QString::fromStdString(path));
            failed |= settings.setValue("a/key", "new") ? 1 : 0;
            failed |= settings.value("a/key").toString() == "old" ? 0 : 2;
        }
        return failed | (readFile(path) == original ? 0 : 4);
    });
    EXPECT_EQ(result, 0) << "1: accepted, 2: the value changed, 4: the file changed, -1: no user";
}

// In a folder that another user may write, that user swaps the file for a link to a pipe of its own and back, again
// and again: what is read is the file that was checked, or nothing, never what the pipe says.
TEST(IniWithComments, AFileSwappedAfterItsCheckIsNeitherReadNorWaitedFor)
{
    SKIP_UNLESS_ROOT();
    const TimeLimit limit(std::chrono::seconds(30));
    const TempFolder folder;
    const std::string shared = folder.path("shared/");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const std::string path = shared + "settings.ini";
    const pid_t swapper = startAsOtherUser([&] {
        writeFile(shared + "plain", "[a]\nkey = plain\n");
        mkfifo((shared + "pipe").c_str(), 0644);
        for (const std::string next = shared + "next";;) {
            link((shared + "plain").c_str(), next.c_str());
            rename(next.c_str(), path.c_str());
            symlink("pipe", next.c_str());
            rename(next.c_str(), path.c_str());
        }
    });
    const pid_t writer = startAsOtherUser([&] {
        // A reader that opens the pipe and goes without reading is no reason to stop.
        signal(SIGPIPE, SIG_IGN);
        for (;;) {
            const int pipe = open((shared + "pipe").c_str(), O_WRONLY | O_CLOEXEC);
            if (pipe >= 0 && write(pipe, "[a]\nkey = pipe\n", 15) >= 0)
                close(pipe);
        }
    });

    int plain = 0;
    int pipe = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         pipe == 0 && std::chrono::steady_clock::now() < end;) {
        const IniWithComments settings(QString::fromStdString(path));
        const QString read = settings.value("a/key").toString();
        plain += read == "plain" ? 1 : 0;
        pipe += read == "pipe" ? 1 : 0;
    }
    EXPECT_TRUE(endChild(swapper));
    EXPECT_TRUE(endChild(writer));
    EXPECT_EQ(pipe, 0);
    EXPECT_GT(plain, 0);
}
