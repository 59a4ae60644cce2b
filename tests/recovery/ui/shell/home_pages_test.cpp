#include "common/language_manager.h"
#include "recovery/ui/shell/home/dev_un_link.h"
#include "tests/support/widgets.h"
#include "uikit/windows.h"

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
