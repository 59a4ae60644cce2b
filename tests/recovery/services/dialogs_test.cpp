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
    // The support address is only shown; the site opens (`LinkLabels`).
    EXPECT_FALSE(child<QLabel>(&about, "lblTxt4")->openExternalLinks());
}

TEST(AboutDlg, ARowWithoutAnAddressIsLeftOut)
{
    const struct {
        const char *serviceIni;
        bool siteShown, emailShown;
        const char *siteText;
    } cases[] = {
        {"", false, false, ""},
        {"[EnglishURL]\nUrlEmail=help@example.org\n", false, true, ""},
        {"[EnglishURL]\nUrlOfficialWebsite=http://127.0.0.1/\n", true, false, ">http://127.0.0.1/<"},
        {"[EnglishURL]\nUrlOfficialWebsite=http://127.0.0.1/\nShowOfficialWebsite=Lumeno\n", true, false, ">Lumeno<"},
    };
    for (const auto &c : cases) {
        useServiceIni(c.serviceIni);
        loadLanguageFile("TXLang.ini");
        AboutDlg about;
        about.show();
        auto *site = child<QLabel>(&about, "lblTxt3");
        EXPECT_EQ(site->isVisible(), c.siteShown) << c.serviceIni;
        EXPECT_EQ(child<QLabel>(&about, "lblTxt4")->isVisible(), c.emailShown) << c.serviceIni;
        EXPECT_TRUE(site->text().contains(c.siteText)) << site->text().toStdString();
        EXPECT_TRUE(child<QLabel>(&about, "lblTxt5")->isVisible());
        if (!c.siteShown && !c.emailShown)
            saveScreenshot(&about, "about_without_addresses");
    }
}

TEST(AboutDlg, ShowsLongAddressesWholeInEveryLanguage)
{
    const std::string addresses =
        "UrlOfficialWebsite=http://127.0.0.1/\nShowOfficialWebsite=www.a-rather-long-site-name-example.org\n"
        "UrlEmail=support-team@a-rather-long-site-name-example.org\n";
    useServiceIni("[EnglishURL]\n" + addresses + "[ChineseURL]\n" + addresses);
    loadLanguageFile("TXLang.ini");
    for (int language = int(LanguageType::ChineseSimplified); language < int(LanguageType::Count); ++language) {
        useLanguage(LanguageType(language));
        AboutDlg about;
        about.show();
        for (const char *name : {"lblTxt3", "lblTxt4"}) {
            const auto *row = child<QLabel>(&about, name);
            const bool whole = row->wordWrap() ? row->heightForWidth(row->width()) <= row->height()
                                               : row->sizeHint().width() <= row->width();
            EXPECT_TRUE(whole) << name << " in language " << language;
        }
    }
    useLanguage(LanguageType::English);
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
