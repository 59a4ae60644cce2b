#include "common/paths.h"
#include "common/texts.h"
#include "common/translate.h"
#include "feedback/message_box.h"
#include "feedback/sub_dlg_win.h"
#include "net_client/http_client.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "tests/support/files.h"
#include "tests/support/form_server.h"
#include "tests/support/widgets.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gmock/gmock.h>
#include <sys/stat.h>

using testing::ElementsAre;

namespace {

constexpr const char *closeChildVariable = "LUMENO_TEST_CLOSE_WHILE_SENDING";

void typeText(QWidget *widget, const QString &text)
{
    widget->setFocus();
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

/// Answers every feedback message and keeps its text.
class MessageReader
{
public:
    MessageReader()
        : m_responder("CMessageBox", [this](QWidget *box) {
              messages << child<QLabel>(box, "textLabel")->text();
              click(child<QPushButton>(box, "buttonOK"));
          })
    {
    }
    QStringList messages;

private:
    ModalResponder m_responder;
};

/// The feedback window, whose end is recorded instead of ending the test.
struct FeedbackWindow {
    FeedbackWindow() : window(nullptr, [this] { ++ends; }) { window.show(); }

    void send(const QString &description, const QString &email = {})
    {
        typeText(child<QPlainTextEdit>(&window, "txtDesc"), description);
        QTest::keyClicks(child<QLineEdit>(&window, "edtUsrInput"), email);
        click(child<QPushButton>(&window, "btnSend"));
    }

    int ends = 0;
    SubDlgWin window;
};

QString copyProgram(const TempFolder &folder, const QString &name, bool withLanguageFile)
{
    const QString bin = toQString(moduleDirectory());
    EXPECT_TRUE(QFile::copy(bin + "Tellvan", folder.qpath(name.toStdString())));
    if (withLanguageFile) {
        EXPECT_TRUE(QFile::copy(bin + "FBLang.ini", folder.qpath("FBLang.ini")));
    }
    return folder.qpath(name.toStdString());
}

} // namespace

TEST(Feedback, RefusesADescriptionOutsideTenTo500Units)
{
    loadLanguageFile("FBLang.ini");
    const FormServer server;
    server.useForForms();
    const std::pair<QString, const char *> cases[] = {
        {QString(9, u'字'), "Please write a description of at least 10 characters."},
        {QString(501, 'a'), "The description is longer than 500 characters."},
    };
    for (const auto &[description, message] : cases) {
        const MessageReader reader;
        FeedbackWindow feedback;
        feedback.send(description);
        EXPECT_THAT(reader.messages, ElementsAre(message));
        EXPECT_TRUE(child<QPushButton>(&feedback.window, "btnSend")->isEnabled());
        EXPECT_EQ(feedback.ends, 0);
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(Feedback, ProbesThenPostsEightFieldsAndEnds)
{
    loadLanguageFile("FBLang.ini");
    const std::pair<const char *, const char *> answers[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "Sent successfully!"},
        {"HTTP/1.1 404 Not Found\r\n\r\n", "Sending failed!"},
    };
    for (const auto &[answer, message] : answers) {
        const FormServer server(FormServer::Behaviour::Answer, answer);
        server.useForForms();
        const MessageReader reader;
        FeedbackWindow feedback;
        click(child<QRadioButton>(&feedback.window, "rbtnUI"));
        feedback.send("导出的照片都打不开了", "me@example.cn");
        EXPECT_FALSE(child<QPushButton>(&feedback.window, "btnSend")->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return feedback.ends == 1; }));
        EXPECT_THAT(reader.messages, ElementsAre(message));

        EXPECT_EQ(server.emptyConnections(), 1);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].requestLine, "POST /sys/Itfc/Feedback/add.html HTTP/1.1");
        EXPECT_TRUE(requests[0].lengthMatches);
        EXPECT_THAT(fieldList(parseMultipart(requests[0].header("Content-Type"), requests[0].body)),
                    ElementsAre("product=6", "pversion=2.0.0", "ptype=23", "category=3", "content=导出的照片都打不开了",
                                "contact_key=4", "contact_val=me@example.cn", "name="));
        const auto saved = IniFile::load(SubDlgWin::configPath());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->value("NAME_EMAIL_INFO", "Email"), "me@example.cn");
        struct stat status {
        };
        ASSERT_EQ(stat(SubDlgWin::configPath().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

TEST(Feedback, ReportsAFailureWithoutAnAddressOrAServer)
{
    loadLanguageFile("FBLang.ini");
    for (const std::string &address : {std::string(), "http://127.0.0.1:" + std::to_string(FormServer::closedPort())}) {
        useServiceIni("[Forms]\nBaseUrl = " + address + "\n");
        const MessageReader reader;
        FeedbackWindow feedback;
        feedback.send(QString(500, 'a'));
        ASSERT_TRUE(waitUntil([&] { return feedback.ends == 1; })) << address;
        EXPECT_THAT(reader.messages, ElementsAre("Sending failed!")) << address;
        EXPECT_EQ(IniFile::load(SubDlgWin::configPath())->value("NAME_EMAIL_INFO", "Email"), "");
    }
}

TEST(Feedback, AServerThatNeverFinishesItsAnswerFailsWithTheBox)
{
    loadLanguageFile("FBLang.ini");
    const FormServer dripping(FormServer::Behaviour::Dripping);
    dripping.useForForms();
    CHttpPtl &client = CHttpPtl::Create();
    client.SetRequestTimeout(std::chrono::milliseconds(300));
    const MessageReader reader;
    FeedbackWindow feedback;
    feedback.send(QString(20, 'a'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return feedback.ends == 1; }, 10'000));
    EXPECT_THAT(reader.messages, ElementsAre("Sending failed!"));
    client.SetRequestTimeout(std::chrono::minutes(2));
}

TEST(FeedbackMessageBox, CentresANarrowTextAndWrapsAWideOne)
{
    QFont measuring("Tahoma");
    measuring.setPixelSize(14);
    CMessageBox narrow(nullptr, 0, 0, {}, {});
    narrow.setText("Sent successfully!");
    EXPECT_EQ(child<QLabel>(&narrow, "textLabel")->width(),
              CMessageBox::textPixelWidth(measuring, "Sent successfully!"));
    EXPECT_EQ(narrow.width(), 450);
    const QString wide = QString("wide text ").repeated(40);
    const int width = CMessageBox::textPixelWidth(measuring, wide);
    ASSERT_GT(width, 1355);
    CMessageBox box(nullptr, 2, CMessageBox::Ok, {}, wide);
    EXPECT_EQ(box.width(), 460 + (width - 1356) / 4);
    EXPECT_EQ(child<QLabel>(&box, "textLabel")->width(), 349 + (width - 1356) / 4);
    EXPECT_FALSE(child<QLabel>(&box, "iconLabel")->pixmap(Qt::ReturnByValue).isNull());
}

TEST(FeedbackMessageBox, AShortMessageStaysOnOneLineInEveryLanguage)
{
    loadLanguageFile("FBLang.ini");
    const char *const messages[] = {"提交数据成功！", "提交数据失败！", "连接服务端失败，请稍后再试！",
                                    "请填写详细描述，至少输入10个字。", "详细描述字数太多，超过了500字。"};
    QFont measuring("Tahoma");
    measuring.setPixelSize(14);
    int narrowOnes = 0;
    for (int language = 1; language < static_cast<int>(LanguageType::Count); ++language) {
        useLanguage(static_cast<LanguageType>(language));
        for (const char *source : messages) {
            const QString text = T(source);
            if (CMessageBox::textPixelWidth(measuring, text) > 339)
                continue;
            ++narrowOnes;
            CMessageBox box(nullptr, 1, CMessageBox::Ok, {}, {});
            box.setText(text);
            box.show();
            const auto *label = child<QLabel>(&box, "textLabel");
            EXPECT_LT(label->heightForWidth(label->width()), 2 * label->fontMetrics().lineSpacing())
                << text.toStdString() << " wraps at " << label->width() << " px";
        }
    }
    EXPECT_GT(narrowOnes, 10);
    useLanguage(LanguageType::English);
}

TEST(FeedbackProgram, ASecondStartEndsAtOnceAndTheFirstLivesOn)
{
    const TempFolder folder;
    const QString program = copyProgram(folder, "Tellvan", true);
    QProcess first;
    first.start(program, QStringList());
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitUntil([] { return fileExists(userRuntimeFolder() + "QELVOFEEDBACKREPORT.lock"); }));

    QProcess second;
    second.start(program, QStringList());
    ASSERT_TRUE(second.waitForFinished(60'000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

TEST(FeedbackProgram, WithoutItsLanguageFileEndsAtOnce)
{
    const TempFolder folder;
    QProcess tellvan;
    tellvan.start(copyProgram(folder, "Tellvan", false), QStringList());
    ASSERT_TRUE(tellvan.waitForFinished(60'000));
    EXPECT_EQ(tellvan.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tellvan.exitCode(), 255);
}

TEST(FeedbackProgram, ALockThatCannotBeMadeGoesOnAsTheFirstInstance)
{
    // The folders for the lock lie under a file, so that none can be made, as a full or unwritable disk refuses them.
    const TempFolder folder;
    const std::string blocked = folder.write("file", "");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(blocked + "/run"));
    environment.insert("XDG_CACHE_HOME", QString::fromStdString(blocked + "/cache"));
    QProcess tellvan;
    tellvan.setProcessEnvironment(environment);
    // Without its language file the program ends at once, once it is past the lock.
    tellvan.start(copyProgram(folder, "Tellvan", false), QStringList());
    ASSERT_TRUE(tellvan.waitForFinished(60'000));
    EXPECT_EQ(tellvan.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tellvan.exitCode(), 255) << "it stopped as a second instance";
}

// Run once by the test below in a process of its own, which the window must end.
TEST(FeedbackProgram, ClosingWhileSendingEndsThisProcess)
{
    if (qEnvironmentVariableIsEmpty(closeChildVariable))
        GTEST_SKIP() << "Run by ClosingARenamedCopyEndsItAlone";
    loadLanguageFile("FBLang.ini");
    const FormServer stalled(FormServer::Behaviour::Silent);
    stalled.useForForms();
    SubDlgWin window;
    window.show();
    typeText(child<QPlainTextEdit>(&window, "txtDesc"), "同步到一半就没有反应了");
    click(child<QPushButton>(&window, "btnSend"));
    ASSERT_TRUE(waitUntil([&] { return stalled.requests().size() == 1; }));
    click(child<QPushButton>(&window, "btnClose"));
    ADD_FAILURE() << "The process goes on after its window closed";
}

TEST(FeedbackProgram, ClosingARenamedCopyEndsItAlone)
{
    const TempFolder folder;
    QProcess tellvan;
    tellvan.start(copyProgram(folder, "Tellvan", true), QStringList());
    ASSERT_TRUE(tellvan.waitForStarted());

    // This test program is the renamed copy: its window must end it, and nothing else.
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(closeChildVariable, "1");
    copy.setProcessEnvironment(environment);
    copy.start(QCoreApplication::applicationFilePath(),
               {"--gtest_filter=FeedbackProgram.ClosingWhileSendingEndsThisProcess"});
    ASSERT_TRUE(copy.waitForFinished(120'000));
    EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
    const QString output = copy.readAllStandardOutput();
    EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
    // Ended by the window in the middle of the test, not by the test's own end.
    EXPECT_TRUE(output.contains("[ RUN      ] FeedbackProgram.ClosingWhileSendingEndsThisProcess"))
        << output.toStdString();
    EXPECT_FALSE(output.contains("[       OK ]") || output.contains("[  SKIPPED ]")) << output.toStdString();
    EXPECT_EQ(tellvan.state(), QProcess::Running);
    tellvan.kill();
    tellvan.waitForFinished();
}

TEST(Feedback, SpeaksRecoverysLanguage)
{
    const std::pair<LanguageType, const char *> languages[] = {
        {LanguageType::English, "Feedback"},
        {LanguageType::ChineseSimplified, "问题反馈"},
    };
    for (const auto &[language, title] : languages) {
        loadLanguageFile("TXLang.ini");
        useLanguage(language);
        loadLanguageFile("FBLang.ini");
        FeedbackWindow feedback;
        EXPECT_EQ(child<QLabel>(&feedback.window, "lblTitle")->text(), title);
        saveScreenshot(&feedback.window, QStringLiteral("feedback_%1").arg(static_cast<int>(language)));
        const ModalResponder responder("CMessageBox", [&](QWidget *box) {
            saveScreenshot(box, QStringLiteral("feedback_message_%1").arg(static_cast<int>(language)));
            click(child<QPushButton>(box, "buttonOK"));
        });
        feedback.send("short");
    }
}
