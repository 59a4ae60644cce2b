#include "common/language_manager.h"
#include "recovery/ui/shell/home/dev_un_link.h"
#include "recovery/ui/shell/home/need_trust.h"
#include "tests/support/widgets.h"
#include "uikit/windows.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVariant>

namespace {

/// The main window's stand-in, under which the prompt opens.
struct HomeWindow {
    HomeWindow()
    {
        window.resize(1000, 700);
        registerMainWindow(&window);
        window.show();
    }

    QWidget window;
    DevUnLink *page = new DevUnLink(&window);
};

bool failureShown(const DevUnLink *page)
{
    return !child<QLabel>(page, "lblTxt4")->isHidden();
}

} // namespace

TEST(NoDevicePage, ATimedOutTrustWaitShowsTheFailureLineUntilTheNextWait)
{
    HomeWindow home;
    int prompts = 0;
    {
        const ModalResponder responder("NeedTrust", [&](QWidget *prompt) {
            ++prompts;
            saveScreenshot(prompt, "trust_prompt");
            home.page->waitForTrust(); // a second arrival opens no second prompt
            home.page->endTrustWait(true);
        });
        home.page->waitForTrust();
    }
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(home.page->isWaitingForTrust());
    EXPECT_TRUE(failureShown(home.page));
    saveScreenshot(&home.window, "no_device_page");

    const ModalResponder closer("NeedTrust", [&](QWidget *prompt) {
        EXPECT_FALSE(failureShown(home.page));
        click(child<QPushButton>(prompt, "btnClose"));
    });
    home.page->waitForTrust();
    EXPECT_FALSE(failureShown(home.page));
}

TEST(NoDevicePage, ThePromptKeepsItsMarginBelowThePictureInEveryLanguage)
{
    // Some languages wrap the hint into more lines than the prompt's least height leaves room for.
    for (int type = int(LanguageType::ChineseSimplified); type < int(LanguageType::Count); ++type) {
        useLanguage(LanguageType(type));
        NeedTrust prompt;
        prompt.show();
        ASSERT_TRUE(waitUntil([&] { return prompt.isVisible(); }));
        QCoreApplication::processEvents();
        const auto *picture = child<QLabel>(&prompt, "lblImg");
        const auto *hint = child<QLabel>(&prompt, "lblTxt2");
        EXPECT_GE(prompt.height() - picture->geometry().bottom() - 1, 30) << type;
        EXPECT_GE(hint->height(), hint->heightForWidth(hint->width())) << type;
        saveScreenshot(&prompt, QStringLiteral("trust_prompt_%1").arg(type));
    }
    useLanguage(LanguageType::English);
}

TEST(NoDevicePage, ThePromptShowsThePictureOfItsLanguage)
{
    HomeWindow home;
    QStringList pictures;
    const ModalResponder responder("NeedTrust", [&](QWidget *prompt) {
        pictures << child<QLabel>(prompt, "lblImg")->property("chinese").toString();
        home.page->endTrustWait(false);
    });
    home.page->waitForTrust();
    useLanguage(LanguageType::ChineseSimplified);
    EXPECT_EQ(child<QLabel>(home.page, "lblTxt1")->text(), "请用数据线将iOS设备连接到电脑");
    home.page->waitForTrust();
    EXPECT_EQ(pictures, QStringList({"false", "true"}));
    EXPECT_FALSE(failureShown(home.page));
}
