#include "common/cversion.h"
#include "common/paths.h"
#include "common/texts.h"
#include "platform/folders.h"
#include "survey/report_thread.h"
#include "survey/survey_program.h"
#include "tests/support/files.h"
#include "tests/support/form_server.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gmock/gmock.h>
#include <minizip/unzip.h>

#include <ctime>
#include <filesystem>

using testing::ElementsAre;
using testing::UnorderedElementsAre;

namespace {

constexpr SurveyTimings shortTimings{std::chrono::milliseconds(800), std::chrono::milliseconds(20)};

/// Runs Quittan's survey in this process; `script` gets the window once it is shown.
int runSurveyWith(const std::function<void(QWidget *)> &script, SurveyTimings timings = shortTimings)
{
    QTimer::singleShot(0, [script] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->inherits("Uninstall") && window->isVisible())
                return script(window);
        }
        ADD_FAILURE() << "The survey window is not shown";
    });
    return runSurvey(toQString(moduleDirectory()), timings);
}

QStringList visibleButtons(QWidget *box)
{
    QStringList captions;
    for (const char *name : {"btn3", "btn1", "btn2"}) {
        if (auto *button = child<QPushButton>(box, name); button->isVisible())
            captions << name + (':' + button->text());
    }
    return captions;
}

/// A click on the box itself: a check box takes clicks on its indicator and its text alone.
void tick(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

/// Types as an input method does, which is how Chinese text arrives.
void typeText(QWidget *widget, const QString &text)
{
    widget->setFocus();
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

std::vector<std::string> headerNames(const ReceivedRequest &request)
{
    std::vector<std::string> names;
    for (const auto &[name, value] : request.headers)
        names.push_back(name);
    return names;
}

/// The entries of a zip archive with their contents, read by the unpacking side of the library.
std::map<std::string, std::string> unpack(const std::string &path)
{
    std::map<std::string, std::string> entries;
    unzFile archive = unzOpen64(path.c_str());
    EXPECT_NE(archive, nullptr) << path;
    if (!archive)
        return entries;
    for (int found = unzGoToFirstFile(archive); found == UNZ_OK; found = unzGoToNextFile(archive)) {
        std::array<char, 512> name{};
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(archive, &info, name.data(), name.size(), nullptr, 0, nullptr, 0);
        std::string content(info.uncompressed_size, '\0');
        EXPECT_EQ(unzOpenCurrentFile(archive), UNZ_OK);
        EXPECT_EQ(unzReadCurrentFile(archive, content.data(), static_cast<unsigned>(content.size())),
                  static_cast<int>(content.size()));
        unzCloseCurrentFile(archive);
        entries[name.data()] = content;
    }
    unzClose(archive);
    return entries;
}

} // namespace

TEST(Survey, AsksForAReasonThenPostsTheAnswersInTheFormsOrder)
{
    const FormServer server;
    server.useForForms();
    QStringList notices;
    const ModalResponder responder("CommnMsgBox", [&](QWidget *box) {
        notices << child<QLabel>(box, "lblTxt2")->text() + " | " + visibleButtons(box).join(' ');
        child<QPushButton>(box, "btn2")->click();
    });
    const int code = runSurveyWith([&](QWidget *window) {
        click(child<QPushButton>(window, "UninstallButton"));
        EXPECT_TRUE(server.requests().empty());
        saveScreenshot(window, "survey");
        for (const char *reason : {"chkOthers", "chkRvyNone", "chkPreferAnother"})
            tick(child<QCheckBox>(window, reason));
        typeText(child<QTextEdit>(window, "textEdit"), "照片没了 & 通讯录=空");
        QTest::keyClicks(child<QLineEdit>(window, "EmailEdit"), "owner@example.cn");
        click(child<QPushButton>(window, "UninstallButton"));
    });
    EXPECT_EQ(code, 1);
    EXPECT_THAT(notices, ElementsAre("Thank you for helping us improve. Please choose at least one reason. | btn2:OK"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const ReceivedRequest &post = requests.front();
    EXPECT_EQ(post.requestLine, "POST /sys/Itfc/Uninstall/add.html HTTP/1.1");
    EXPECT_THAT(headerNames(post), ElementsAre("Host", "Accept", "Accept-Encoding", "Connection", "User-Agent",
                                               "Content-Type", "Content-Length"));
    EXPECT_EQ(post.header("Host"), "127.0.0.1");
    EXPECT_TRUE(post.lengthMatches);
    const std::string version = siblingProgramVersion(moduleDirectory(), "Recovery");
    EXPECT_THAT(fieldList(parseMultipart(post.header("Content-Type"), post.body)),
                ElementsAre("product=6", "ptype=23", "pversion=" + (version.empty() ? "0.0" : version), "category[]=2",
                            "category[]=5", "category[]=6", "content=照片没了 & 通讯录=空", "contact_key=4",
                            "contact_val=owner@example.cn"));
}

TEST(Survey, SendsTheDefaultsOfAnEmptyForm)
{
    const FormServer server;
    server.useForForms();
    EXPECT_EQ(runSurveyWith([](QWidget *window) {
                  tick(child<QCheckBox>(window, "chkBug"));
                  click(child<QPushButton>(window, "UninstallButton"));
              }),
              1);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto fields = fieldList(parseMultipart(requests[0].header("Content-Type"), requests[0].body));
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_THAT(
        std::vector(fields.begin() + 3, fields.end()),
        ElementsAre("category[]=1", "content=The user did not fill in the content", "contact_key=0", "contact_val="));
}

TEST(Survey, WaitsOutItsWindDownWithoutSpinning)
{
    const FormServer server;
    server.useForForms();
    constexpr SurveyTimings longWindDown{std::chrono::milliseconds(5000), std::chrono::milliseconds(1000)};
    timespec atClick{};
    EXPECT_EQ(runSurveyWith(
                  [&](QWidget *window) {
                      tick(child<QCheckBox>(window, "chkBug"));
                      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &atClick);
                      click(child<QPushButton>(window, "UninstallButton"));
                  },
                  longWindDown),
              1);
    timespec atEnd{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &atEnd);
    const double busySeconds =
        static_cast<double>(atEnd.tv_sec - atClick.tv_sec) + static_cast<double>(atEnd.tv_nsec - atClick.tv_nsec) / 1e9;
    // The post runs on its own thread; the window's thread only waits, and a wait costs no processor time.
    EXPECT_LT(busySeconds, 0.5);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Survey, LeavingEndsWithZeroAndSendsNothing)
{
    const std::pair<const char *, std::function<void(QWidget *)>> ways[] = {
        {"title button", [](QWidget *window) { click(child<QPushButton>(window, "ExitButton")); }},
        {"cancel", [](QWidget *window) { click(child<QPushButton>(window, "CancelButton")); }},
        {"window manager", [](QWidget *window) { window->close(); }},
    };
    for (const auto &[way, leave] : ways) {
        const FormServer server;
        server.useForForms();
        EXPECT_EQ(runSurveyWith([&, leave = leave](QWidget *window) {
                      tick(child<QCheckBox>(window, "chkBug"));
                      leave(window);
                  }),
                  0)
            << way;
        EXPECT_EQ(server.connections(), 0) << way;
    }
}

TEST(Survey, GoesOnWithOneWhateverBecomesOfThePost)
{
    // A silent server holds the uninstall for the survey's own limit, not for the post's far longer one.
    const TimeLimit limit(std::chrono::seconds(15));
    const FormServer failing(FormServer::Behaviour::Answer, "HTTP/1.1 500 Internal Server Error\r\n\r\n");
    const FormServer silent(FormServer::Behaviour::Silent);
    const std::pair<const char *, std::string> servers[] = {
        {"refusing", "http://127.0.0.1:" + std::to_string(FormServer::closedPort())},
        {"failing", failing.baseUrl()},
        {"silent", silent.baseUrl()},
        {"none", ""},
    };
    for (const auto &[kind, address] : servers) {
        useServiceIni("[Forms]\nBaseUrl = " + address + "\n");
        bool closedWhileSending = false;
        EXPECT_EQ(runSurveyWith([&](QWidget *window) {
                      tick(child<QCheckBox>(window, "chkUneasy"));
                      click(child<QPushButton>(window, "UninstallButton"));
                      // The window manager cannot close the survey while the answers are on their way.
                      window->close();
                      closedWhileSending = !window->isVisible();
                  }),
                  1)
            << kind;
        EXPECT_FALSE(closedWhileSending) << kind;
    }
    EXPECT_EQ(failing.requests().size(), 1u);
    EXPECT_EQ(silent.requests().size(), 1u);
}

TEST(Survey, TheDescriptionKeepsItsFirst5000Characters)
{
    const FormServer server;
    server.useForForms();
    runSurveyWith([](QWidget *window) {
        auto *edit = child<QTextEdit>(window, "textEdit");
        const QString pasted = "ABCDEFGHIJKLM";
        edit->setPlainText(QString(4990, 'x'));
        QTextCursor cursor = edit->textCursor();
        cursor.movePosition(QTextCursor::End);
        edit->setTextCursor(cursor);
        edit->insertPlainText(pasted);
        EXPECT_EQ(edit->toPlainText(), QString(4990, 'x') + "ABCDEFGHIJ");
        EXPECT_EQ(edit->textCursor().position(), 5000);

        edit->setPlainText(QString(2000, 'x') + QString(2990, 'y'));
        cursor.setPosition(2000);
        edit->setTextCursor(cursor);
        edit->insertPlainText(pasted);
        EXPECT_EQ(edit->toPlainText(), QString(2000, 'x') + "ABCDEFGHIJ" + QString(2990, 'y'));
        EXPECT_EQ(edit->textCursor().position(), 2010);
        click(child<QPushButton>(window, "CancelButton"));
    });
}

TEST(Survey, WithoutItsLanguageFileQuittanEndsAtOnce)
{
    const TempFolder folder;
    ASSERT_TRUE(QFile::copy(toQString(moduleDirectory()) + "Quittan", folder.qpath("Quittan")));
    QProcess quittan;
    quittan.start(folder.qpath("Quittan"), QStringList());
    ASSERT_TRUE(quittan.waitForFinished(60'000));
    EXPECT_EQ(quittan.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quittan.exitCode(), 255);
}

TEST(SurveyAttachments, PackEveryFileUnderANameOfItsOwn)
{
    const TempFolder folder;
    const std::string first = folder.write("报告.txt", "first");
    const std::string second = folder.write("报告二.txt", "second");
    const std::string log = folder.write("log.txt", "log");
    const std::string otherLog = folder.write("more/log.txt", "other log");
    const std::string archive = folder.path("out.zip");
    ASSERT_TRUE(ReportThread::createZip({toQString(first), toQString(second), toQString(log), toQString(otherLog)},
                                        toQString(archive)));
    std::vector<std::string> contents;
    std::vector<std::string> names;
    for (const auto &[name, content] : unpack(archive)) {
        names.push_back(name);
        contents.push_back(content);
    }
    EXPECT_THAT(contents, UnorderedElementsAre("first", "second", "log", "other log"));
    EXPECT_TRUE(std::find(names.begin(), names.end(), "log.txt") != names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), "log(2).txt") != names.end());
}

TEST(SurveyAttachments, LeaveNoArchiveWhenTheyCannotAllGoIn)
{
    const TempFolder folder;
    const std::string big = folder.write("big.bin", "");
    const std::string large = folder.write("large.bin", "");
    std::filesystem::resize_file(big, 11'000'000);
    std::filesystem::resize_file(large, 10'000'000);
    const std::string present = folder.write("present.txt", "here");
    const QString archive = folder.qpath("out.zip");
    EXPECT_FALSE(ReportThread::createZip({toQString(big), toQString(large)}, archive));
    EXPECT_FALSE(QFile::exists(archive));
    EXPECT_FALSE(ReportThread::createZip({toQString(present), folder.qpath("missing.txt")}, archive));
    EXPECT_FALSE(QFile::exists(archive));
}

TEST(SurveyAttachments, TheArchiveTravelsWhole)
{
    const FormServer server;
    server.useForForms();
    const TempFolder folder;
    const std::string staging = toUtf8String(QDir::homePath()) + "/Documents/QELVO_Fardel/";
    writeFile(staging + "QELVO_ZOLP.zip", "an old archive");
    writeFile(staging + "kept/inner.txt", "stays");

    ReportThread thread;
    SurveyReport report;
    report.product = "6";
    thread.setReport(report);
    thread.setFiles(
        {toQString(folder.write("诊断.log", std::string(300'000, 'z'))), toQString(folder.write("a.b.c", "abc"))});
    thread.start();
    ASSERT_TRUE(waitUntil([&] { return thread.isFinished(); }));
    EXPECT_EQ(thread.lastResult(), 0);

    EXPECT_TRUE(fileExists(staging + "kept/inner.txt"));
    EXPECT_TRUE(fileExists(staging + "a.c"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto parts = parseMultipart(requests[0].header("Content-Type"), requests[0].body);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.back().name, "attachment");
    EXPECT_EQ(parts.back().fileName, "QELVO_ZOLP.zip");
    EXPECT_EQ(parts.back().contentType, "application/zip");
    const std::string received = folder.write("received.zip", parts.back().data);
    std::vector<std::string> contents;
    for (const auto &[name, content] : unpack(received))
        contents.push_back(content);
    EXPECT_THAT(contents, UnorderedElementsAre(std::string(300'000, 'z'), "abc"));
}

TEST(Survey, SpeaksRecoverysLanguage)
{
    const std::pair<LanguageType, const char *> languages[] = {
        {LanguageType::English, "Uninstall QELVO Lumeno for iOS"},
        {LanguageType::ChineseSimplified, "卸载 QELVO Lumeno for iOS"},
    };
    for (const auto &[language, title] : languages) {
        loadLanguageFile("TXLang.ini");
        useLanguage(language);
        QString shown;
        const ModalResponder responder("CommnMsgBox", [&](QWidget *box) {
            saveScreenshot(box, QStringLiteral("survey_notice_%1").arg(static_cast<int>(language)));
            child<QPushButton>(box, "btn2")->click();
        });
        runSurveyWith([&](QWidget *window) {
            shown = child<QLabel>(window, "TitleLabel")->text();
            saveScreenshot(window, QStringLiteral("survey_%1").arg(static_cast<int>(language)));
            click(child<QPushButton>(window, "UninstallButton"));
            click(child<QPushButton>(window, "CancelButton"));
        });
        EXPECT_EQ(shown, title);
    }
}
