#include "common/language_manager.h"
#include "common/paths.h"
#include "platform/folders.h"
#include "platform/whole_file.h"
#include "recovery/services/update/update_dlg.h"
#include "tests/support/checked_build.h"
#include "tests/support/loopback_server.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"
#include "uikit/window_sight.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

enum Page { Checking = 0, Newer = 1, Result = 2 };

/// The maker's update server: it answers every request with what the test set last, or never answers.
class UpdateServer
{
public:
    UpdateServer() : m_server([this](int connection) { return serve(connection); }) {}
    ~UpdateServer() { release(); }

    void answer(int status, std::string body)
    {
        const std::lock_guard lock(m_mutex);
        m_silent = false;
        m_response = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body;
    }
    void publish(const std::string &major, const std::string &minor, const std::string &build)
    {
        answer(200, "[NOXR]\r\nMAJORVER=" + major + "\r\nMINORVER=" + minor + "\r\nTHRIDVER=" + build + "\r\n");
    }
    void keepSilent()
    {
        const std::lock_guard lock(m_mutex);
        m_silent = true;
    }
    /// Requests wait for `release` before they are answered.
    void hold()
    {
        const std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_released.notify_all();
    }
    [[nodiscard]] int requests() const { return m_requests; }

    /// Makes the update check of this test ask here, in every language.
    void useForUpdates() const
    {
        const std::string base = "http://127.0.0.1:" + std::to_string(m_server.port());
        const std::string addresses = "UrlCheckVersion=" + base + "/upgrade.ini\nUrlDownload=" + base +
                                      "/download?a=1&b=%20\nUrlLog=" + base + "/log\n";
        useServiceIni("[EnglishURL]\n" + addresses + "[ChineseURL]\n" + addresses);
    }
    /// The same, with each check failing until another answer is set.
    void useForFailingUpdates()
    {
        useForUpdates();
        answer(500, "");
    }

private:
    bool serve(int connection)
    {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0)
                return true;
            request.append(buffer, static_cast<std::size_t>(count));
        }
        ++m_requests;
        std::unique_lock lock(m_mutex);
        m_released.wait(lock, [this] { return !m_held; });
        if (m_silent)
            return false;
        (void)send(connection, m_response.data(), m_response.size(), MSG_NOSIGNAL);
        return true;
    }

    std::mutex m_mutex;
    std::string m_response;
    std::condition_variable m_released;
    bool m_silent = false;
    bool m_held = false;
    std::atomic<int> m_requests = 0;
    // Last, so that it stops before the members that it reads go.
    LoopbackServer m_server;
};

/// One thing done to an open dialog once it shows the page.
struct Step {
    Page page;
    std::function<void(UpdateDlg &)> act;
};

/// Drives a dialog while a check waits for it: each step waits for its page and then acts, outside the poll so that
/// an action may start a check of its own. A dialog still open after the last step is closed, so every check returns.
class DialogScript
{
public:
    DialogScript(UpdateDlg &dialog, std::vector<Step> steps) : m_dialog(dialog), m_steps(std::move(steps))
    {
        m_sinceProgress.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(5);
    }

    /// Whether the dialog had to be closed: the steps did not end its wait, or a page never came.
    [[nodiscard]] bool forcedClose() const { return m_forcedClose; }
    [[nodiscard]] std::size_t stepsDone() const { return m_next; }

private:
    void poll()
    {
        constexpr qint64 longestWaitMs = 30000;
        const int page = child<QStackedWidget>(&m_dialog, "stackedWidget")->currentIndex();
        if (m_queued || !m_dialog.isVisible() || page == Checking)
            return;
        const bool stuck = m_sinceProgress.elapsed() > longestWaitMs;
        if (m_next == m_steps.size() || stuck) {
            m_forcedClose = true;
            m_dialog.close();
            return;
        }
        if (page != m_steps[m_next].page)
            return;
        m_queued = true;
        m_sinceProgress.restart();
        QMetaObject::invokeMethod(
            &m_timer,
            [this] {
                m_queued = false;
                m_steps[m_next++].act(m_dialog);
            },
            Qt::QueuedConnection);
    }

    UpdateDlg &m_dialog;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    bool m_queued = false;
    bool m_forcedClose = false;
    QElapsedTimer m_sinceProgress;
    QTimer m_timer;
};

/// Receives what the dialog opens in the browser.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    OpenedUrls() { QDesktopServices::setUrlHandler("http", this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("http"); }

    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

QString text(UpdateDlg &dialog, const char *label)
{
    return child<QLabel>(&dialog, label)->text();
}

void pressEscape(QWidget &widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

} // namespace

TEST(UpdateFile, ReadsItsNumbersLeniently)
{
    const std::pair<std::string_view, int> values[] = {
        {"5", 5}, {"05", 5},  {"  12", 12},          {"-3", -3},          {"+4", 4}, {"7x9", 7}, {"abc", 0}, {"", 0},
        {"-", 0}, {"\t8", 8}, {"12345678", 1234567}, {"  123456", 12345},
    };
    for (const auto &[value, number] : values)
        EXPECT_EQ(leadingNumber(value), number) << value;
}

TEST(UpdateFile, MissingKeysAndForeignContentReadAsZero)
{
    const TempFolder folder;
    EXPECT_EQ(readUpdateFile(folder.write("a.ini", "[NOXR]\nmajorver=3\n")), (PublishedVersion{3, 0, 0}));
    EXPECT_EQ(readUpdateFile(folder.write("b.ini", "<html>Not found</html>")), PublishedVersion{});
    EXPECT_EQ(readUpdateFile(folder.path("missing.ini")), PublishedVersion{});
}

TEST(UpdateFile, DownloadsOnlyWholeSmallSuccessfulAnswers)
{
    UpdateServer server;
    server.useForUpdates();
    const QString url = LanguageManager::instance().url("UrlCheckVersion");
    const std::string path = userConfigFolder() + "upgrade.ini";
    struct Case {
        int status;
        std::size_t size;
        bool stored;
    };
    const Case cases[] = {{200, 511, true}, {200, 512, false}, {404, 20, false}, {302, 0, false}, {204, 0, true}};
    for (const Case &answer : cases) {
        writeFile(path, "earlier copy");
        server.answer(answer.status, std::string(answer.size, 'x'));
        EXPECT_EQ(downloadToFile(url, path), answer.stored) << answer.status << " " << answer.size;
        if (answer.stored)
            EXPECT_EQ(readFile(path), std::string(answer.size, 'x'));
        else
            EXPECT_FALSE(fileExists(path)) << "an earlier copy outlives a failed download";
    }
    EXPECT_FALSE(downloadToFile({}, path));
    EXPECT_FALSE(downloadToFile("ftp://127.0.0.1/upgrade.ini", path));
}

TEST(UpdateFile, TheWindowAnswersWhileTheDownloadTakesSecondsToReachTheDisk)
{
    UpdateServer server;
    server.useForUpdates();
    const std::string path = userConfigFolder() + "upgrade.ini";
    writeFile(path, "earlier copy");
    server.publish("2", "0", "1");
    setReplaceFileHook([](const std::string &) { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    Responsiveness window;
    const bool stored = downloadToFile(LanguageManager::instance().url("UrlCheckVersion"), path);
    const Span longestWait = window.takeLongest();
    setReplaceFileHook({});
    EXPECT_TRUE(stored);
    EXPECT_LT(longestWait.ownMs(), 1000 * checkedBuildSlowdown) << longestWait.text();
    EXPECT_EQ(readUpdateFile(path), (PublishedVersion{2, 0, 1}));
}

TEST(UpdateCheck, ComparesWithTheRunningVersionPartByPart)
{
    UpdateServer server;
    server.useForUpdates();
    // The running version is 2.0.0.
    const std::tuple<const char *, const char *, const char *, UpdateDlg::State> files[] = {
        {"2", "0", "1", UpdateDlg::NewerFound},   {"2", "1", "0", UpdateDlg::NewerFound},
        {"3", "0", "0", UpdateDlg::NewerFound},   {"2", "0", "0", UpdateDlg::Latest},
        {"1", "9", "9", UpdateDlg::Latest},       {"1", "99", "99", UpdateDlg::Latest},
        {"02", "00", "1", UpdateDlg::NewerFound},
    };
    for (const auto &[major, minor, build, state] : files) {
        server.publish(major, minor, build);
        UpdateDlg dialog;
        const DialogScript script(dialog, {});
        EXPECT_EQ(dialog.checkUpdate(true), state) << major << "." << minor << "." << build;
        EXPECT_EQ(script.forcedClose(), state == UpdateDlg::NewerFound) << "only news shows the dialog";
    }
}

TEST(UpdateCheck, FromTheMenuANewerVersionOffersOnlyTheDownload)
{
    UpdateServer server;
    server.useForUpdates();
    server.publish("2", "0", "1");
    OpenedUrls opened;
    UpdateDlg dialog;
    DialogScript script(dialog, {{Newer, [&](UpdateDlg &open) {
                                      saveScreenshot(&open, "update_newer");
                                      EXPECT_EQ(text(open, "lblNewVer"), "New version found: 2.0.1");
                                      EXPECT_EQ(text(open, "lblCurrVer"), "Current version: 2.0.0");
                                      EXPECT_FALSE(child<QPushButton>(&open, "btnIgnore")->isVisible());
                                      click(child<QPushButton>(&open, "btnDownload"));
                                      EXPECT_TRUE(open.isVisible());
                                      click(child<QPushButton>(&open, "btnClose"));
                                  }}});
    EXPECT_EQ(dialog.checkUpdate(false), UpdateDlg::NewerFound);
    EXPECT_FALSE(script.forcedClose());
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0].path(), "/download");
    EXPECT_EQ(opened.urls[0].query(QUrl::FullyEncoded), "a=1&b=%20");
    EXPECT_TRUE(text(dialog, "lblMoreInfo").contains("/log\"")) << text(dialog, "lblMoreInfo").toStdString();
}

TEST(UpdateCheck, IgnoringSilencesTheNextStartButNotTheMenu)
{
    const TimeLimit limit(std::chrono::seconds(10));
    UpdateServer server;
    server.useForUpdates();
    server.publish("2", "0", "1");
    {
        QWidget mainWindow;
        std::unique_ptr<DialogScript> script;
        // The start-up dialog is made inside the check, so the script starts once it exists.
        QTimer::singleShot(0, &mainWindow, [&] {
            auto *dialog = mainWindow.findChild<UpdateDlg *>();
            ASSERT_NE(dialog, nullptr);
            script = std::make_unique<DialogScript>(
                *dialog, std::vector<Step>{{Newer, [](UpdateDlg &open) {
                                                saveScreenshot(&open, "update_newer_at_start");
                                                EXPECT_TRUE(child<QPushButton>(&open, "btnIgnore")->isVisible());
                                                click(child<QPushButton>(&open, "btnIgnore"));
                                            }}});
        });
        EXPECT_EQ(UpdateDlg::checkAtStartup(&mainWindow), UpdateDlg::NewerFound);
        ASSERT_TRUE(script);
        EXPECT_EQ(script->stepsDone(), 1u);
        EXPECT_FALSE(script->forcedClose());
    }
    EXPECT_EQ(LanguageManager::instance().setting("NewVersion"), "2.0.1");

    QWidget mainWindow;
    EXPECT_EQ(UpdateDlg::checkAtStartup(&mainWindow), UpdateDlg::NewerFound);
    EXPECT_FALSE(mainWindow.findChild<UpdateDlg *>()->isVisible());

    UpdateDlg fromMenu;
    DialogScript script(fromMenu, {{Newer, [](UpdateDlg &open) { open.close(); }}});
    EXPECT_EQ(fromMenu.checkUpdate(false), UpdateDlg::NewerFound);
    EXPECT_FALSE(script.forcedClose());

    server.publish("2", "0", "2");
    QWidget nextStart;
    DialogScript shown(*new UpdateDlg(&nextStart), {});
    EXPECT_EQ(nextStart.findChild<UpdateDlg *>()->checkUpdate(true), UpdateDlg::NewerFound);
    EXPECT_TRUE(shown.forcedClose()) << "a version other than the ignored one shows the dialog";
}

TEST(UpdateCheck, TheLatestVersionSaysSoAndOkCloses)
{
    UpdateServer server;
    server.useForUpdates();
    server.publish("2", "0", "0");
    UpdateDlg dialog;
    DialogScript script(dialog, {{Result, [](UpdateDlg &open) {
                                      saveScreenshot(&open, "update_latest");
                                      EXPECT_EQ(text(open, "lblTxt2"), "Up to date");
                                      click(child<QPushButton>(&open, "btnOk"));
                                  }}});
    EXPECT_EQ(dialog.checkUpdate(false), UpdateDlg::Latest);
    EXPECT_FALSE(script.forcedClose());
}

TEST(UpdateCheck, FailuresShowTheErrorAndRetryRecovers)
{
    UpdateServer server;
    server.useForUpdates();
    const std::function<void()> failures[] = {
        [&] { server.answer(404, "[NOXR]\nMAJORVER=9\n"); },
        [&] { server.answer(200, std::string(512, ' ')); },
        [&] { server.keepSilent(); },
    };
    for (const auto &fail : failures) {
        const int requestsBefore = server.requests();
        fail();
        UpdateDlg dialog;
        dialog.setDownloadTimeLimit(300ms);
        DialogScript script(dialog, {{Result,
                                      [&](UpdateDlg &open) {
                                          saveScreenshot(&open, "update_failed");
                                          EXPECT_EQ(text(open, "lblTxt2"),
                                                    "Could not get the update information! Please check your network!");
                                          server.publish("2", "0", "0");
                                          click(child<QPushButton>(&open, "btnOk"));
                                      }},
                                     {Result, [&](UpdateDlg &open) {
                                          EXPECT_EQ(text(open, "lblTxt2"), "Up to date");
                                          click(child<QPushButton>(&open, "btnOk"));
                                      }}});
        EXPECT_EQ(dialog.checkUpdate(false), UpdateDlg::CheckFailed);
        EXPECT_EQ(script.stepsDone(), 2u);
        EXPECT_FALSE(script.forcedClose()) << "Ok after the retry closes the dialog, and only that";
        EXPECT_EQ(server.requests() - requestsBefore, 2);
    }
}

TEST(UpdateCheck, ARetryThatFindsTheIgnoredVersionShowsIt)
{
    UpdateServer server;
    server.useForUpdates();
    LanguageManager::instance().saveSetting("NewVersion", "2.0.1");
    server.answer(500, "");
    UpdateDlg dialog;
    DialogScript script(dialog, {{Result,
                                  [&](UpdateDlg &open) {
                                      server.publish("2", "0", "1");
                                      click(child<QPushButton>(&open, "btnOk"));
                                  }},
                                 {Newer, [](UpdateDlg &open) {
                                      EXPECT_TRUE(child<QPushButton>(&open, "btnIgnore")->isVisible());
                                      open.close();
                                  }}});
    EXPECT_EQ(dialog.checkUpdate(false), UpdateDlg::CheckFailed);
    EXPECT_EQ(script.stepsDone(), 2u);
}

TEST(UpdateCheck, EscapeEndsTheWait)
{
    UpdateServer server;
    server.useForUpdates();
    server.publish("2", "0", "0");
    UpdateDlg dialog;
    DialogScript script(dialog, {{Result, [](UpdateDlg &open) { pressEscape(open); }}});
    EXPECT_EQ(dialog.checkUpdate(false), UpdateDlg::Latest);
    EXPECT_FALSE(script.forcedClose());
}

TEST(UpdateCheck, TheLoadingAnimationTurnsOnlyWhileTheDialogCanBeSeen)
{
    // A frame lasts a fraction of a second: a movie that has not rested or turned within seconds never will.
    const int sightLimitMs = 5000 * checkedBuildSlowdown;
    // The check at start-up runs in a dialog that stays hidden; one asked for may be covered or minimised.
    UpdateServer server;
    server.useForUpdates();
    server.publish("2", "0", "0");
    for (const bool silent : {true, false}) {
        server.hold();
        UpdateDlg dialog;
        std::vector<std::string> faults;
        QTimer::singleShot(0, &dialog, [&] {
            QMovie *movie = child<QLabel>(&dialog, "lblGif")->movie();
            const auto turns = [&] { return movie && movie->state() == QMovie::Running; };
            const auto rests = [&] { return movie && movie->state() == QMovie::Paused; };
            const auto expect = [&](bool held, const char *what) {
                if (!held)
                    faults.emplace_back(what);
            };
            if (silent) {
                expect(QTest::qWaitFor(rests, sightLimitMs), "a hidden dialog's animation rests");
            } else {
                expect(QTest::qWaitFor(turns, sightLimitMs), "a shown dialog's animation turns");
                WindowSight::instance().setCovered(&dialog, true);
                expect(QTest::qWaitFor(rests, sightLimitMs), "a covered dialog's animation rests");
                WindowSight::instance().setCovered(&dialog, false);
                expect(QTest::qWaitFor(turns, sightLimitMs), "an uncovered dialog's animation turns again");
                dialog.showMinimized();
                expect(QTest::qWaitFor(rests, sightLimitMs), "a minimised dialog's animation rests");
                dialog.showNormal();
                expect(QTest::qWaitFor(turns, sightLimitMs), "a dialog shown again turns again");
            }
            server.release();
        });
        DialogScript script(dialog, {{Result, [](UpdateDlg &open) { open.close(); }}});
        EXPECT_EQ(dialog.checkUpdate(silent), UpdateDlg::Latest);
        EXPECT_EQ(faults, std::vector<std::string>{}) << (silent ? "silent" : "asked for");
    }
}

// The start-up check runs unseen for up to its time limit; asking from the menu meanwhile shows that check rather
// than starting a second one, which would fetch and write the update file again and open a second dialog.
TEST(UpdateCheck, AskingWhileTheStartUpCheckRunsShowsThatCheckAndNoOther)
{
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    UpdateServer server;
    server.useForUpdates();
    server.publish("2", "0", "1");
    server.hold();
    QWidget mainWindow;
    int shown = 0;
    bool ignoreOffered = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (UpdateDlg *dialog : mainWindow.findChildren<UpdateDlg *>()) {
            if (!dialog->isVisible() || child<QStackedWidget>(dialog, "stackedWidget")->currentIndex() != Newer)
                continue;
            ++shown;
            ignoreOffered = ignoreOffered || child<QPushButton>(dialog, "btnIgnore")->isVisible();
            dialog->close();
        }
    });
    closer.start(5);
    QTimer::singleShot(0, &mainWindow, [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests() == 1; }, 10000 * checkedBuildSlowdown));
        QTimer::singleShot(300, &mainWindow, [&] { server.release(); });
        UpdateDlg::checkOnRequest(&mainWindow);
    });
    EXPECT_EQ(UpdateDlg::checkAtStartup(&mainWindow), UpdateDlg::NewerFound);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(ignoreOffered) << "the user asked, as from the menu";

    // Once that check has ended, asking again is a check of its own.
    UpdateDlg::checkOnRequest(&mainWindow);
    EXPECT_EQ(server.requests(), 2);
    EXPECT_EQ(shown, 2);
}

// The retry runs in the open dialog for up to its time limit; a user who closes the dialog meanwhile has left it, and
// what the retry then finds does not bring it back.
TEST(UpdateCheck, ADialogClosedWhileItsRetryRunsStaysClosed)
{
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    UpdateServer server;
    server.useForFailingUpdates();
    UpdateDlg dialog;
    bool retried = false;
    bool closed = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const int page = child<QStackedWidget>(&dialog, "stackedWidget")->currentIndex();
        if (!retried && dialog.isVisible() && page == Result) {
            retried = true;
            server.publish("2", "0", "7");
            server.hold();
            QTimer::singleShot(0, &dialog, [&] { click(child<QPushButton>(&dialog, "btnOk")); });
        } else if (retried && !closed && server.requests() == 2) {
            closed = true;
            dialog.close();
            server.release();
        }
    });
    driver.start(5);
    EXPECT_EQ(dialog.checkUpdate(false), UpdateDlg::CheckFailed);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(dialog.isVisible());
}

// Asking again from the menu while a retry runs in a dialog closed meanwhile shows that dialog again: what the retry
// then finds stays shown until the user closes it, though its first wait ended when the dialog was closed.
TEST(UpdateCheck, ADialogAskedForAgainWhileItsRetryRunsStaysOpenWithWhatItFinds)
{
    const TimeLimit limit(std::chrono::seconds(30 * checkedBuildSlowdown));
    UpdateServer server;
    server.useForFailingUpdates();
    QWidget mainWindow;
    enum Step { Failing, Retrying, AskedAgain, Answered } step = Failing;
    bool shownUntilClosed = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const QList<UpdateDlg *> dialogs = mainWindow.findChildren<UpdateDlg *>();
        ASSERT_LE(dialogs.size(), 1);
        UpdateDlg *dialog = dialogs.isEmpty() ? nullptr : dialogs.front();
        const int page = dialog ? child<QStackedWidget>(dialog, "stackedWidget")->currentIndex() : -1;
        if (step == Failing && dialog && dialog->isVisible() && page == Result) {
            step = Retrying;
            server.publish("2", "0", "7");
            server.hold();
            QTimer::singleShot(0, dialog, [dialog] { click(child<QPushButton>(dialog, "btnOk")); });
        } else if (step == Retrying && server.requests() == 2) {
            step = AskedAgain;
            dialog->close();
            UpdateDlg::checkOnRequest(&mainWindow);
            server.release();
        } else if (step == AskedAgain && dialog && page == Newer) {
            step = Answered;
            // A few turns of the loop later the dialog is still there to be read.
            QTimer::singleShot(200, dialog, [&shownUntilClosed, dialog] {
                shownUntilClosed = dialog->isVisible();
                dialog->close();
            });
        }
    });
    driver.start(5);
    UpdateDlg::checkOnRequest(&mainWindow);
    EXPECT_EQ(step, Answered);
    EXPECT_TRUE(shownUntilClosed) << "the dialog went away with the newer version on show";
    EXPECT_EQ(server.requests(), 2);
}

TEST(UpdateCheck, WithoutAnAddressTheStartUpCheckStaysSilent)
{
    QWidget mainWindow;
    EXPECT_EQ(UpdateDlg::checkAtStartup(&mainWindow), UpdateDlg::CheckFailed);
    EXPECT_FALSE(mainWindow.findChild<UpdateDlg *>()->isVisible());
}

// As shipped, no address is set: the menu's check says so, blames no network and offers no retry.
TEST(UpdateCheck, FromTheMenuWithoutAnAddressItSaysNoneIsSet)
{
    UpdateDlg dialog;
    DialogScript script(dialog, {{Result, [](UpdateDlg &open) {
                                      saveScreenshot(&open, "update_no_address");
                                      EXPECT_EQ(text(open, "lblTxt2"), "No address is set for checking for updates.");
                                      EXPECT_EQ(child<QPushButton>(&open, "btnOk")->text(), "OK");
                                      click(child<QPushButton>(&open, "btnOk"));
                                  }}});
    EXPECT_EQ(dialog.checkUpdate(false), UpdateDlg::CheckFailed);
    EXPECT_EQ(script.stepsDone(), 1u);
    EXPECT_FALSE(script.forcedClose()) << "OK closes the dialog";
}

#include "update_dlg_test.moc"
