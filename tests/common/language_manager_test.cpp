#include "common/language_manager.h"
#include "common/paths.h"
#include "platform/file_writer.h"
#include "platform/folders.h"
#include "platform/whole_file.h"
#include "tests/support/checked_build.h"
#include "tests/support/widgets.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QUrl>

#include <chrono>
#include <thread>

namespace {

LanguageManager &manager = LanguageManager::instance();

} // namespace

TEST(LanguageManager, KeysSignExtendEachByte)
{
    EXPECT_EQ(fnv1a64("abc"), 16654208175385433931U);
    EXPECT_EQ(fnv1a64("确定"), 8153576483349983268U);
    EXPECT_EQ(fnv1a64("各种语言名称"), 15666199256283627831U);
}

TEST(LanguageManager, FollowsTheLocaleUntilTheUserChooses)
{
    EXPECT_EQ(T("确定"), "OK");
    EXPECT_EQ(manager.displayName(LanguageType::German), "Deutsch");
    EXPECT_EQ(languageTypeFromLocale(QLocale("zh_TW")), LanguageType::ChineseTraditional);
    EXPECT_EQ(languageTypeFromLocale(QLocale("pt_BR")), LanguageType::English);

    const std::string shipped = readFile(moduleDirectory() + "TXLang.ini");
    useLanguage(LanguageType::Russian);
    for (const char *file : {"TXLang.ini", "FBLang.ini"}) {
        loadLanguageFile(file);
        EXPECT_EQ(manager.language(), LanguageType::Russian) << file;
    }
    EXPECT_EQ(readFile(moduleDirectory() + "TXLang.ini"), shipped);
    EXPECT_FALSE(fileExists(userConfigFolder() + "FBLang.ini"));

    writeFile(userConfigFolder() + "FBLang.ini", "[Configuration]\nLanguageType=Dutch\n");
    saveFeedbackLanguage("Italian");
    loadLanguageFile("FBLang.ini");
    EXPECT_EQ(manager.language(), LanguageType::Italian);
}

TEST(LanguageManager, AChoiceIsRememberedWithoutTheWindowWaitingOnTheDisk)
{
    // Each file takes seconds to reach the disk, as while a backup keeps it busy.
    setReplaceFileHook([](const std::string &) { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    Responsiveness window;
    useLanguage(LanguageType::German);
    useLanguage(LanguageType::Russian);
    const Span longestWait = window.takeLongest();
    // Read at once it is the latest choice, and so it is on the disk once written.
    loadLanguageFile("TXLang.ini");
    EXPECT_EQ(manager.language(), LanguageType::Russian);
    setReplaceFileHook({});
    EXPECT_LT(longestWait.ownMs(), 1000 * checkedBuildSlowdown) << longestWait.text();
    waitForFileWrites();
    EXPECT_EQ(IniFile::parse(readFile(userConfigFolder() + "TXLang.ini")).value("Configuration", "LanguageType"),
              "Russian");
}

TEST(LanguageManager, TheToolkitsOwnDialogsSpeakTheChosenLanguage)
{
    // The folder and save dialogs and the standard buttons are the toolkit's: their texts follow every switch.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    const auto lookIn = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
    useLanguage(LanguageType::ChineseSimplified);
    EXPECT_EQ(cancel(), "取消");
    EXPECT_EQ(lookIn(), "查找范围：");
    useLanguage(LanguageType::German);
    EXPECT_EQ(cancel(), "Abbrechen");
    useLanguage(LanguageType::English);
    EXPECT_EQ(cancel(), "Cancel");
    EXPECT_EQ(lookIn(), "Look in:");
    // The language a start finds chosen is the toolkit's from the first dialog on, over whatever it spoke before.
    useLanguage(LanguageType::German);
    QTranslator before;
    ASSERT_TRUE(before.load("qtbase_fr", QLibraryInfo::location(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&before);
    ASSERT_EQ(cancel(), "Annuler");
    const TempFolder folder;
    folder.write("TXLang.ini", "[Configuration]\nLanguageType=German\n");
    ASSERT_TRUE(manager.load(folder.qpath("TXLang.ini")));
    ASSERT_EQ(manager.language(), LanguageType::German);
    EXPECT_EQ(cancel(), "Abbrechen");
    QCoreApplication::removeTranslator(&before);
    useLanguage(LanguageType::English);
}

TEST(LanguageManager, AnUnknownLanguageIsTheDefaultOneAndAMissingTextShowsItsSource)
{
    const TempFolder folder;
    folder.write("TXLang.ini", "\xEF\xBB\xBF[Configuration]\nLanguageType=Klingon\n"
                               "[8153576483349983268-7]\nKlingon=Qapla\nEnglish=O\\nK\n");
    EXPECT_FALSE(manager.load(folder.qpath("missing.ini")));
    ASSERT_TRUE(manager.load(folder.qpath("TXLang.ini")));
    // The tests run in an English locale.
    EXPECT_EQ(manager.language(), LanguageType::English);
    EXPECT_EQ(T("确定"), "O\nK");
    EXPECT_EQ(T("提示"), "提示");
    EXPECT_EQ(manager.translate(fnv1a64Literal("提示"), sizeof("提示")), "");
}

TEST(LanguageManager, AFileHoldsAllTextsOnlyWithEachOfThemInTheChosenLanguage)
{
    const TempFolder folder;
    const std::string twoTexts = "[1-2]\nEnglish=a\nRussian=а\n[3-4]\nEnglish=b\n";
    const std::pair<std::string, bool> cases[] = {
        {"[Configuration]\nVersion=2.0.0\n", false},
        {"[Configuration]\nLanguageType=English\nTexts=2\n" + twoTexts, true},
        {"[Configuration]\nLanguageType=Klingon\nTexts=2\n" + twoTexts, true},
        {"[Configuration]\nLanguageType=Russian\nTexts=2\n" + twoTexts, false},
        {"[Configuration]\nLanguageType=Dutch\nTexts=2\n" + twoTexts, false},
        {"[Configuration]\nLanguageType=English\nTexts=3\n" + twoTexts, false},
        {"[Configuration]\nLanguageType=English\n" + twoTexts, true},
        {"[Configuration]\nLanguageType=Dutch\n" + twoTexts, false},
        // A count of none states no texts at all, and still needs one in the chosen language.
        {"[Configuration]\nLanguageType=Dutch\nTexts=0\n" + twoTexts, false},
        {"[Configuration]\nLanguageType=Dutch\nTexts=-1\n" + twoTexts, false},
        {"[Configuration]\nLanguageType=English\nTexts=0\n", false},
    };
    for (const auto &[content, whole] : cases) {
        folder.write("TXLang.ini", content);
        ASSERT_TRUE(manager.load(folder.qpath("TXLang.ini")));
        EXPECT_EQ(manager.holdsAllTexts(), whole) << content;
    }
}

TEST(LanguageManager, ListenersRunInOrderWhileTheirOwnerLives)
{
    QStringList seen;
    QObject page;
    auto closedPage = std::make_unique<QObject>();
    manager.addListener(&page, [&] { seen << T("确定"); });
    manager.addListener(closedPage.get(), [&] { seen << "closed"; });
    manager.addListener(&page, [&] { seen << "last"; });
    closedPage.reset();

    useLanguage(LanguageType::English);
    useLanguage(LanguageType::ChineseSimplified);
    EXPECT_EQ(seen, QStringList({"确定", "last"}));
}

TEST(LanguageManager, AddressesFollowTheLanguageAndHelpFallsBackToTheGuide)
{
    EXPECT_TRUE(fileExists(QUrl(urlHelp()).toLocalFile().toStdString()));
    EXPECT_EQ(manager.url("UrlCheckVersion"), "");

    useServiceIni("[ChineseURL]\nUrlHelp=http://127.0.0.1/zh\n[EnglishURL]\nUrlHelp=http://127.0.0.1/en\n");
    useLanguage(LanguageType::ChineseSimplified);
    EXPECT_EQ(urlHelp(), "http://127.0.0.1/zh");
    useLanguage(LanguageType::ChineseTraditional);
    EXPECT_EQ(urlHelp(), "http://127.0.0.1/en");
}
