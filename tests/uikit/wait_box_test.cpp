#include "common/language_manager.h"
#include "common/translate.h"
#include "tests/support/widgets.h"
#include "uikit/wait_box.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

// The box may stay up for long while the phone or the disk is waited for: a language chosen meanwhile is what it
// speaks, its text, its button and its title alike.
TEST(WaitBox, SpeaksTheLanguageChosenWhileItShows)
{
    const char *source = T_NOOP("正在准备扫描，请稍候...");
    useLanguage(LanguageType::English);
    const QStringList english{T(source), T("取消"), T("提示")};
    ASSERT_NE(english.front(), QString::fromUtf8(source));
    QStringList before;
    QStringList after;
    const auto texts = [](QWidget *box) {
        return QStringList{box->findChild<QLabel *>()->text(), box->findChild<QPushButton *>()->text(),
                           box->windowTitle()};
    };
    const ModalResponder answer("QProgressDialog", [&](QWidget *box) {
        before = texts(box);
        useLanguage(LanguageType::ChineseSimplified);
        after = texts(box);
        box->findChild<QPushButton *>()->click();
    });
    EXPECT_EQ(waitInBox(
                  T_NOOP(source), std::chrono::seconds(60), std::chrono::milliseconds(0), [] { return false; },
                  [] { return false; }),
              WaitEnd::GaveUp);
    useLanguage(LanguageType::English);
    EXPECT_EQ(before, english);
    EXPECT_EQ(after, (QStringList{QString::fromUtf8(source), QStringLiteral("取消"), QStringLiteral("提示")}));
}
