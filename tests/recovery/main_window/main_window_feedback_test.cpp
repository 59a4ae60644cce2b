#include "common/app_log.h"
#include "common/language_manager.h"
#include "feedback/sub_dlg_win.h"
#include "platform/folders.h"
#include "platform/whole_file.h"
#include "recovery/ui/shell/title_bar/main_menu.h"
#include "recovery/ui/shell/title_bar/title_bar.h"
#include "tests/recovery/main_window/main_window_fixture.h"
#include "tests/support/allocating_threads.h"
#include "tests/support/files.h"
#include "tests/support/links.h"
#include "tests/support/widgets.h"
#include "uikit/link_opener.h"

#include <QDesktopServices>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace {

/// The programs started from here draw with no screen and write each picture they show into their working folder.
constexpr const char *drawingPlatform = "minimal:enable_fonts";

/// The feedback window as this process draws it in a language.
QImage feedbackWindowIn(LanguageType language)
{
    useLanguage(language);
    SubDlgWin window(nullptr, [] {});
    window.show();
    QCoreApplication::processEvents();
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

/// How many pixels differ between two pictures of one size; every pixel when the sizes differ.
qint64 differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return qint64(std::max(a.width() * a.height(), b.width() * b.height()));
    qint64 count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *lineA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lineB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            count += lineA[x] != lineB[x] ? 1 : 0;
    }
    return count;
}

/// What a file under /proc holds; its size there is 0, which a QFile takes for its end.
QByteArray procFile(const QString &pid, const char *name)
{
    std::ifstream file(("/proc/" + pid + "/" + name).toStdString(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return QByteArray(text.data(), qsizetype(text.size()));
}

/// Whether the process numbered `pid` runs `program` and was started from this test program: it has this program's
/// home, which no other test program shares, whatever its working folder and whenever it started.
bool startedHere(const QString &pid, const QString &program)
{
    // The starting process's own fork has the home too until it runs the program.
    if (QFileInfo("/proc/" + pid + "/exe").symLinkTarget() != program)
        return false;
    const QByteArray home = "HOME=" + qgetenv("HOME");
    return procFile(pid, "environ").split('\0').contains(home);
}

/// The process of `program` started from this test program, with its command line; 0 when none runs.
std::pair<pid_t, QStringList> programStartedHere(const QString &program)
{
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isProcess = false;
        const pid_t pid = entry.toInt(&isProcess);
        if (!isProcess || !startedHere(entry, program))
            continue;
        const QByteArray text = procFile(entry, "cmdline");
        QStringList arguments = QString::fromUtf8(text.constData(), int(text.size())).split(QChar(0));
        arguments.removeLast();
        return {pid, arguments};
    }
    return {0, {}};
}

/// Ends the process of `program` started from this test program. The signal goes through a descriptor of the
/// process that is checked once open: the program was not started by this process, so its number may belong to
/// another one by now, such as a test of another suite, once it has ended.
bool endProgramStartedHere(const QString &program)
{
    const pid_t pid = programStartedHere(program).first;
    if (pid == 0)
        return false;
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process < 0)
        return false;
    const bool ended =
        startedHere(QString::number(pid), program) && syscall(SYS_pidfd_send_signal, process, SIGTERM, nullptr, 0) == 0;
    close(process);
    return ended;
}

/// Every process of `program`, by number and working folder, for a failure to name where it runs.
QString programsAnywhere(const QString &program)
{
    QStringList found;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        if (QFileInfo("/proc/" + entry + "/exe").symLinkTarget() == program)
            found << entry + " in " + QFileInfo("/proc/" + entry + "/cwd").symLinkTarget();
    }
    return found.isEmpty() ? QStringLiteral("none") : found.join(", ");
}

/// Runs the rest of the scope in another working folder, with programs started from here drawing into files. A
/// process of `program` started from here that still runs at the end is ended: started detached, it would keep the
/// test's output open past the test's end, so that the test runner waits for it to its limit.
class DrawingChildren
{
public:
    DrawingChildren(const QString &folder, const QString &program)
        : m_program(program), m_previous(QDir::currentPath()), m_platform(qgetenv("QT_QPA_PLATFORM"))
    {
        setenv("QT_QPA_PLATFORM", drawingPlatform, 1);
        setenv("QT_DEBUG_BACKINGSTORE", "1", 1);
        QDir::setCurrent(folder);
    }
    ~DrawingChildren()
    {
        if (endProgramStartedHere(m_program)) {
            EXPECT_TRUE(waitUntil([&] { return programStartedHere(m_program).first == 0; }));
        }
        QDir::setCurrent(m_previous);
        unsetenv("QT_DEBUG_BACKINGSTORE");
        setenv("QT_QPA_PLATFORM", m_platform.constData(), 1);
    }
    DrawingChildren(const DrawingChildren &) = delete;
    DrawingChildren &operator=(const DrawingChildren &) = delete;

private:
    QString m_program;
    QString m_previous;
    QByteArray m_platform;
};

/// The entry of a name in the main menu or one of its submenus.
QAction *menuEntry(const QWidget &window, const QString &name)
{
    return window.findChild<TitleBar *>()->mainMenu()->findChild<QAction *>(name);
}

/// The lines that the window logged, for a failure to show how far a start came.
QString loggedLines()
{
    QFile log(QString::fromStdString(userLogFolder()) + "Recovery.log");
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QStringLiteral("(no log)");
}

} // namespace

TEST_F(MainWindowTest, TheMenusFeedbackEntryStartsTheFeedbackProgramInRecoverysLanguage)
{
    loadLanguageFile("FBLang.ini");
    const QImage english = feedbackWindowIn(LanguageType::English);
    const QImage chinese = feedbackWindowIn(LanguageType::ChineseSimplified);
    const qint64 languageDifference = differingPixels(english, chinese);
    ASSERT_GT(languageDifference, 1000);
    // Only Recovery's choice is left for the feedback program to follow.
    QFile::remove(QString::fromStdString(userConfigFolder()) + "FBLang.ini");
    loadLanguageFile("TXLang.ini");
    // The choice takes a while to reach the disk, as while a backup keeps it busy.
    setReplaceFileHook([](const std::string &path) {
        if (path.ends_with("TXLang.ini"))
            std::this_thread::sleep_for(std::chrono::seconds(2));
    });
    useLanguage(LanguageType::ChineseSimplified);

    const QString folder = QString::fromStdString(m_folder.path("feedback"));
    ASSERT_TRUE(QDir().mkpath(folder));
    MainMenu *menu = m_window->findChild<TitleBar *>()->mainMenu();
    QAction *entry = nullptr;
    for (QAction *action : menu->actions())
        entry = action->objectName() == "actFeedback" ? action : entry;
    ASSERT_NE(entry, nullptr);
    const QString program = QCoreApplication::applicationDirPath() + "/Tellvan";
    const DrawingChildren drawing(folder, program);
    std::pair<pid_t, QStringList> started;
    entry->trigger();
    // It starts from another thread: caught in the middle of its start, it shows no command line yet.
    ASSERT_TRUE(waitUntil([&] {
        started = programStartedHere(program);
        return started.first != 0 && !started.second.isEmpty();
    })) << "running: "
        << programsAnywhere(program).toStdString() << "\nlogged:\n"
        << loggedLines().toStdString();
    setReplaceFileHook({});
    EXPECT_EQ(started.second, QStringList{program});
    // Its window, once drawn in full, is the Chinese one.
    const auto showsChinese = [&] {
        for (const QString &name : QDir(folder).entryList({"output*.png"}, QDir::Files)) {
            const QImage shown = QImage(folder + "/" + name).convertToFormat(QImage::Format_RGB32);
            if (differingPixels(shown, chinese) < languageDifference / 4)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(showsChinese));
    EXPECT_TRUE(endProgramStartedHere(program));
    EXPECT_TRUE(waitUntil([&] { return programStartedHere(program).first == 0; }));
}

TEST_F(MainWindowTest, TheFeedbackProgramStartsThoughTheDiskNeverSavesTheLanguage)
{
    // Its start logs the file that the disk kept, which a failure shows.
    const AppLog log;
    loadLanguageFile("TXLang.ini");
    // The disk holds the language's save until the program has started.
    DiskGate disk;
    setReplaceFileHook([hang = disk.wait()](const std::string &path) {
        if (path.ends_with("TXLang.ini"))
            hang();
    });
    useLanguage(LanguageType::ChineseSimplified);

    const QString folder = QString::fromStdString(m_folder.path("feedback"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QAction *entry = menuEntry(*m_window, "actFeedback");
    ASSERT_NE(entry, nullptr);
    const QString program = QCoreApplication::applicationDirPath() + "/Tellvan";
    const DrawingChildren drawing(folder, program);
    entry->trigger();
    const bool startedBeforeTheDisk = waitUntil([&] { return programStartedHere(program).first != 0; });
    const QString running = programsAnywhere(program);
    disk.open();
    setReplaceFileHook({});
    if (!startedBeforeTheDisk) {
        ADD_FAILURE() << (waitUntil([&] { return programStartedHere(program).first != 0; })
                              ? "it started only once the disk had answered"
                              : "it did not start")
                      << "; running then: " << running.toStdString() << "\nlogged:\n"
                      << loggedLines().toStdString();
    }
    EXPECT_TRUE(endProgramStartedHere(program));
    EXPECT_TRUE(waitUntil([&] { return programStartedHere(program).first == 0; }));
}

TEST_F(MainWindowTest, TheFeedbackProgramStartsWhileOtherThreadsOfTheWindowAllocate)
{
    // Threads that allocate without pause, as a scan's readers do, while the program starts: whatever its start
    // allocated after its fork would wait for good for a store of the allocator that one of them held at the fork.
    std::optional<AllocatingThreads> allocating(std::in_place, 4);
    QAction *entry = menuEntry(*m_window, "actFeedback");
    ASSERT_NE(entry, nullptr);
    const QString program = QCoreApplication::applicationDirPath() + "/Tellvan";
    const DrawingChildren drawing(QString::fromStdString(m_folder.path()), program);
    entry->trigger();
    const bool started = waitUntil([&] { return programStartedHere(program).first != 0; });
    allocating.reset();
    EXPECT_TRUE(started) << "running: " << programsAnywhere(program).toStdString() << "\nlogged:\n"
                         << loggedLines().toStdString();
    EXPECT_TRUE(endProgramStartedHere(program));
    EXPECT_TRUE(waitUntil([&] { return programStartedHere(program).first == 0; }));
}

TEST_F(MainWindowTest, LinksOpenWithTheDesktopsOpenerWhileOtherThreadsOfTheWindowAllocate)
{
    std::optional<RecordingOpener> opener(std::in_place, m_folder);
    const QString help = urlHelp();
    ASSERT_FALSE(help.isEmpty());
    std::optional<AllocatingThreads> allocating(std::in_place, 4);
    QAction *entry = menuEntry(*m_window, "actOnlineHelp");
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    QStringList wanted{"[" + QUrl(help).toEncoded() + "]"};
    // Folders opened one after another, as from the exports' results, each name whole whatever it holds.
    for (int folder = 0; folder < 8; ++folder) {
        const QUrl file = QUrl::fromLocalFile(m_folder.qpath("a folder \"of\" mine " + std::to_string(folder)));
        EXPECT_TRUE(QDesktopServices::openUrl(file));
        wanted.append("[" + file.toEncoded() + "]");
    }
    wanted.sort();
    // They start side by side, in any order.
    const bool both = waitUntil([&] { return opener->opened().size() >= wanted.size(); });
    allocating.reset();
    const QStringList lines = opener->opened();
    opener.reset();
    EXPECT_TRUE(both) << "logged:\n" << loggedLines().toStdString();
    EXPECT_EQ(lines, wanted);
}

TEST_F(MainWindowTest, LinksOfEverySchemeTheWindowOpensStartWithTheDesktopsOpener)
{
    // Mail, ftp and addresses with no scheme go the way of web and file links: the opener, in a folder whose name has
    // spaces, gets each link whole as one word.
    RecordingOpener opener(m_folder);
    QStringList wanted;
    for (const char *link : {"mailto:help@example.com?subject=a%20question", "ftp://example.com/a/b.txt",
                             "www.example.com/help", "https://example.com/guide?page=2"}) {
        EXPECT_TRUE(QDesktopServices::openUrl(QUrl(link))) << link;
        wanted.append("[" + QUrl(link).toEncoded() + "]");
    }
    wanted.sort();
    const bool all = waitUntil([&] { return opener.opened().size() >= wanted.size(); });
    opener.restoreSearchPath();
    EXPECT_TRUE(all) << "logged:\n" << loggedLines().toStdString();
    EXPECT_EQ(opener.opened(), wanted);
}

TEST_F(MainWindowTest, ALinkThatNoProgramOpensIsToldAsNotOpened)
{
    // No opener and no browser on the search path: the toolkit's opening said false, and so does the program's. A
    // browser the environment names opens web addresses only; a mail address is a document, as a file is.
    const std::string browser = m_folder.write("bin/browser", "#!/bin/sh\n");
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    const QByteArray searchPath = qgetenv("PATH");
    const QByteArray named = qgetenv("BROWSER");
    qputenv("PATH", QByteArray::fromStdString(m_folder.path("empty")));
    qunsetenv("DEFAULT_BROWSER");
    qunsetenv("BROWSER");
    openLinksThroughTheDesktop();
    for (const char *link : {"https://example.com/guide", "mailto:help@example.com", "www.example.com", ""})
        EXPECT_FALSE(openLink(QUrl(link))) << link;
    qputenv("BROWSER", QByteArray::fromStdString(browser));
    EXPECT_EQ(linkOpenerFor(QUrl("https://example.com/guide")), std::vector{browser});
    EXPECT_EQ(linkOpenerFor(QUrl("mailto:help@example.com")), std::nullopt);
    EXPECT_EQ(linkOpenerFor(QUrl::fromLocalFile("/tmp")), std::nullopt);
    qputenv("PATH", searchPath);
    if (named.isNull())
        qunsetenv("BROWSER");
    else
        qputenv("BROWSER", named);
}

TEST_F(MainWindowTest, ALinkThatTheOpenerWouldTakeForAnOptionIsNotOpened)
{
    // An address with no scheme may begin with a dash: handed on, it would be one of the opener's options or of the
    // browser's, some of which run a program. It is no link; the one after it still opens.
    const RecordingOpener opener(m_folder);
    for (const char *link : {"-rf", "--help", "--renderer-cmd-prefix=/tmp/x", "-new-instance"}) {
        EXPECT_FALSE(openLink(QUrl(link))) << link;
        EXPECT_FALSE(openLink(QUrl(link, QUrl::TolerantMode))) << link;
    }
    EXPECT_TRUE(openLink(QUrl("https://example.com/after")));
    EXPECT_TRUE(waitUntil([&] { return !opener.opened().isEmpty(); })) << "logged:\n" << loggedLines().toStdString();
    EXPECT_EQ(opener.opened(), QStringList{"[https://example.com/after]"});
}
