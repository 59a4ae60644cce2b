#include "recovery/services/dialogs/about_dlg.h"
#include "recovery/services/dialogs/guide_dlg.h"
#include "tests/support/widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVariant>

TEST(AboutDlg, ShowsTheVersionAndTheConfiguredLinksLiterally)
{
    useServiceIni("[EnglishURL]\nUrlOfficialWebsite=http://127.0.0.1/a?b=1&c=\"2\"\nShowOfficialWebsite=<b>site</b>\n"
                  "UrlEmail=help@example.org\n");
    loadLanguageFile("TXLang.ini");
    AboutDlg about;
    about.show();
    saveScreenshot(&about, "about");
    EXPECT_EQ(child<QLabel>(&about, "lblTxt2")->text(), "Version: 2.0.0");
    const QString site = child<QLabel>(&about, "lblTxt3")->text();
    EXPECT_TRUE(site.contains("href=\"http://127.0.0.1/a?b=1&amp;c=&quot;2&quot;\"")) << site.toStdString();
    EXPECT_TRUE(site.contains("&lt;b&gt;site&lt;/b&gt;"));
    EXPECT_TRUE(child<QLabel>(&about, "lblTxt4")->text().contains(">help@example.org<"));
    // The site opens in the browser; the support address is only shown.
    EXPECT_TRUE(child<QLabel>(&about, "lblTxt3")->openExternalLinks());
    EXPECT_FALSE(child<QLabel>(&about, "lblTxt4")->openExternalLinks());
}

TEST(AboutDlg, AMissingAddressLeavesItsCaption)
{
    AboutDlg about;
    const QString site = child<QLabel>(&about, "lblTxt3")->text();
    EXPECT_TRUE(site.contains("Website: </span><a href=\"\">")) << site.toStdString();
}

TEST(GuideDlg, SwitchesPagesAndReopensOnTheFirst)
{
    for (int opening = 0; opening < 2; ++opening) {
        GuideDlg guide;
        guide.show();
        auto *pages = child<QStackedWidget>(&guide, "stackedWidget");
        EXPECT_EQ(pages->currentIndex(), 0);
        EXPECT_TRUE(child<QPushButton>(&guide, "btnGuide1")->property("selected").toBool());
        saveScreenshot(&guide, "guide_1");
        click(child<QPushButton>(&guide, "btnGuide2"));
        EXPECT_EQ(pages->currentIndex(), 1);
        EXPECT_FALSE(child<QPushButton>(&guide, "btnGuide1")->property("selected").toBool());
        EXPECT_EQ(child<QLabel>(&guide, "lblTxt5_2")->text(), child<QLabel>(&guide, "lblTxt5")->text());
        saveScreenshot(&guide, "guide_2");
    }
}
