#include "common/language_manager.h"
#include "common/paths.h"
#include "common/texts.h"
#include "platform/file_writer.h"
#include "platform/folders.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/startup/start_up.h"
#include "tests/support/files.h"
#include "tests/support/unprivileged.h"
#include "tests/support/widgets.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace {

struct ProgramEnd {
    int exitCode = -1;
    /// The texts of the boxes that the program showed, each behind "box: ".
    QString errors;
};

/// How long the program may take to answer its boxes and end: one that opens its window instead never ends.
constexpr int programEndLimitMs = 10'000;

/// Runs the program to its end, with its message boxes answered by their first button.
ProgramEnd runAnsweringBoxes(const QString &program)
{
    // The program reads what this test saved.
    waitForFileWrites();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_PLUGIN_PATH", QCoreApplication::applicationDirPath() + "/test_plugins");
    environment.insert("QT_QPA_GENERIC_PLUGINS", "box_answerer");
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, QStringList());
    if (!process.waitForFinished(programEndLimitMs)) {
        ADD_FAILURE() << program.toStdString() << " did not end";
        process.kill();
        process.waitForFinished();
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

TEST(StartUp, PassesWithTheShippedFilesAndWritesAFirstHistory)
{
    int raised = 0;
    // A box here would wait for a click that never comes.
    const MessageBoxResponder responder;
    ASSERT_EQ(initApplication([&] { ++raised; }), StartUpOk) << responder.messages.join('\n').toStdString();
    EXPECT_TRUE(responder.messages.isEmpty()) << responder.messages.join('\n').toStdString();
    EXPECT_TRUE(ScanHistoryStore::instance().isLoaded());
    EXPECT_EQ(ScanHistoryStore::instance().currentIdx(), -1);
    EXPECT_EQ(exitCodeOf(StartUpOk), 0);
    EXPECT_EQ(exitCodeOf(AnotherInstance), 0);
    EXPECT_EQ(exitCodeOf(HistoryUnreadable), 2);
}

TEST(StartUp, AMalformedHistoryStopsWithItsBox)
{
    writeFile(ScanHistoryStore::configPath(), "[Global]\ntopPath=/x/\n"); // no totalSize
    const MessageBoxResponder responder;
    EXPECT_EQ(initApplication({}), HistoryUnreadable);
    EXPECT_EQ(responder.messages,
              QStringList({"Could not start\nThe scan history file is malformed. Press [OK] to quit."}));
}

TEST(StartUp, AHistoryThatCannotBeReadIsNamedWithTheSystemsReasonAndNotCalledMalformed)
{
    SKIP_UNLESS_ROOT();
    const TempFolder home;
    const int result = exitCodeAsUser(home.path(), [] {
        const std::string path = ScanHistoryStore::configPath();
        writeFile(path, "[Global]\ntotalSize=0\ntopPath=/x/\n");
        if (chmod(path.c_str(), 0) != 0)
            return 2;
        const MessageBoxResponder responder;
        if (initApplication({}) != HistoryUnreadable)
            return 3;
        const QString expected = QStringLiteral("Could not start\nThe scan history file %1 cannot be read: Permission "
                                                "denied. Press [OK] to quit.")
                                     .arg(QString::fromStdString(path));
        if (responder.messages != QStringList{expected}) {
            fprintf(stderr, "%s\n", qPrintable(responder.messages.join(u'|')));
            return 4;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST(StartUp, AFolderInPlaceOfTheHistoryIsNamedAndNotTakenForAFirstRun)
{
    // A first run would start an empty history that could never be saved, and forget every scan made.
    const std::string path = ScanHistoryStore::configPath();
    ASSERT_TRUE(std::filesystem::create_directory(path));
    const MessageBoxResponder responder;
    EXPECT_EQ(initApplication({}), HistoryUnreadable);
    EXPECT_EQ(responder.messages,
              QStringList{QStringLiteral("Could not start\nThe scan history file %1 cannot be read: Is a directory. "
                                         "Press [OK] to quit.")
                              .arg(QString::fromStdString(path))});
}

TEST(StartUp, ASingleInstanceLockThatCannotBeMadeIsShownAndStartsNoSecondInstance)
{
    // The folders for the lock lie under a file, so that none can be made, as a full or unwritable disk refuses them.
    const TempFolder folder;
    const std::string blocked = folder.write("file", "");
    const std::pair<const char *, std::string> folders[] = {{"XDG_RUNTIME_DIR", blocked + "/run"},
                                                            {"XDG_CACHE_HOME", blocked + "/cache"}};
    std::vector<std::optional<std::string>> previous;
    for (const auto &[variable, value] : folders) {
        const char *old = std::getenv(variable);
        previous.push_back(old ? std::optional<std::string>(old) : std::nullopt);
        setenv(variable, value.c_str(), 1);
    }
    const QString lockFolder = toQString(userRuntimeFolder());
    const MessageBoxResponder responder;
    const StartUpStatus status = initApplication({});
    for (size_t i = 0; i < previous.size(); ++i) {
        if (previous[i])
            setenv(folders[i].first, previous[i]->c_str(), 1);
        else
            unsetenv(folders[i].first);
    }
    EXPECT_EQ(status, AnotherInstance);
    ASSERT_EQ(responder.messages.size(), 1);
    EXPECT_TRUE(responder.messages[0].startsWith(
        "Could not start\nCannot tell whether the program is already running: " + lockFolder + ": Not a directory"))
        << responder.messages[0].toStdString();
}

TEST(StartUp, TheProgramShowsWhyItCannotStartAndEndsWithTheStatus)
{
    // A copy of the program beside a language file made for another version.
    const TempFolder folder;
    const QString bin = QCoreApplication::applicationDirPath() + "/";
    ASSERT_TRUE(QFile::copy(bin + "Recovery", folder.qpath("Recovery")));
    std::string language = readFile((bin + "TXLang.ini").toStdString());
    const std::string version = "Version = 2.0.0";
    ASSERT_NE(language.find(version), std::string::npos);
    language.replace(language.find(version), version.size(), "Version = 1.9.0");
    writeFile(folder.path("TXLang.ini"), language);
    const ProgramEnd otherVersion = runAnsweringBoxes(folder.qpath("Recovery"));
    EXPECT_EQ(otherVersion.exitCode, exitCodeOf(LanguageFileOfOtherVersion));
    EXPECT_EQ(otherVersion.errors.count("box: "), 1) << otherVersion.errors.toStdString();
    EXPECT_FALSE(otherVersion.errors.contains("window: ")) << "a failure box sits over no other window";

    // The program as built, over a history whose record lacks its path.
    ASSERT_TRUE(ScanHistoryStore::instance().load());
    ASSERT_GE(ScanHistoryStore::instance().addRecord({1, "00008030-0001", "iPhone", "iPhone 12", "15.4"}, 4), 0);
    waitForFileWrites();
    std::string history = readFile(ScanHistoryStore::configPath());
    const auto path = history.find("FullPath");
    ASSERT_NE(path, std::string::npos);
    history.erase(path, history.find('\n', path) + 1 - path);
    writeFile(ScanHistoryStore::configPath(), history);
    const ProgramEnd malformed = runAnsweringBoxes(bin + "Recovery");
    EXPECT_EQ(malformed.exitCode, exitCodeOf(HistoryUnreadable));
    EXPECT_TRUE(malformed.errors.contains("box: Could not start\nThe scan history file is malformed."))
        << malformed.errors.toStdString();
}

TEST(StartUp, ALanguageFileWithoutItsSettingsOrTextsStopsWithTheUntranslatedBox)
{
    const TempFolder folder;
    const QString bin = QCoreApplication::applicationDirPath() + "/";
    ASSERT_TRUE(QFile::copy(bin + "Recovery", folder.qpath("Recovery")));
    // The shipped file cut short, where its settings end or half-way, or read only up to a NUL after its settings.
    const std::string shipped = readFile(bin.toStdString() + "TXLang.ini");
    const size_t settingsEnd = shipped.find("\r\n\r\n") + 4;
    // The shipped file in English, with the English lines gone.
    std::string withoutEnglish = shipped;
    withoutEnglish.replace(withoutEnglish.find("LanguageType = System"), 21, "LanguageType = English");
    for (size_t line = 0; (line = withoutEnglish.find("\nEnglish = ", line)) != std::string::npos;)
        withoutEnglish.erase(line + 1, withoutEnglish.find('\n', line + 1) - line);
    const std::string unreadable[] = {
        "",
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18),
        "Version 2.0.0 is not written here\n",
        shipped.substr(0, settingsEnd),
        shipped.substr(0, shipped.size() / 2),
        shipped.substr(0, settingsEnd) + '\0' + shipped.substr(settingsEnd),
        "[Configuration]\r\nVersion = 2.0.0\r\n",
        withoutEnglish,
    };
    for (const std::string &content : unreadable) {
        SCOPED_TRACE(content.substr(0, settingsEnd));
        writeFile(folder.path("TXLang.ini"), content);
        const ProgramEnd end = runAnsweringBoxes(folder.qpath("Recovery"));
        EXPECT_EQ(end.exitCode, exitCodeOf(LanguageFileUnreadable));
        EXPECT_TRUE(end.errors.contains("box: 初始化失败\n配置文件损坏，请按【确定】退出程序。\nbutton: 确定\n"))
            << end.errors.toStdString();
        EXPECT_FALSE(end.errors.contains("window: ")) << end.errors.toStdString();
    }

    // A file of another version without the texts of its box.
    writeFile(folder.path("TXLang.ini"), "[Configuration]\nVersion = 1.9.0\n[16654208175385433931-4]\nEnglish = abc\n");
    const ProgramEnd untranslated = runAnsweringBoxes(folder.qpath("Recovery"));
    EXPECT_EQ(untranslated.exitCode, exitCodeOf(LanguageFileOfOtherVersion));
    EXPECT_TRUE(untranslated.errors.contains("box: 初始化失败\n配置文件损坏，请按【确定】退出程序。\nbutton: 确定\n"))
        << untranslated.errors.toStdString();
}
