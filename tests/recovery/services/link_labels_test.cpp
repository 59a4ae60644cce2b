#include "recovery/services/dialogs/about_dlg.h"
#include "recovery/services/update/update_dlg.h"
#include "tests/support/links.h"
#include "tests/support/widgets.h"
#include "uikit/commn_msg_box.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

void useAddress(const char *key, const QString &address)
{
    useServiceIni("[EnglishURL]\n" + std::string(key) + "=" + address.toStdString() + "\nShowOfficialWebsite=site\n");
    loadLanguageFile("TXLang.ini");
}

} // namespace

TEST(LinkLabels, TheAboutBoxOpensItsSiteWithTheDesktopsOpenerAlone)
{
    expectEachLinkOpenedWhole([](const QString &address) {
        useAddress("UrlOfficialWebsite", address);
        AboutDlg about;
        about.show();
        EXPECT_TRUE(clickLink(child<QLabel>(&about, "lblTxt3")));
    });
}

TEST(LinkLabels, TheUpdateBoxOpensItsChangeLogWithTheDesktopsOpenerAlone)
{
    expectEachLinkOpenedWhole([](const QString &address) {
        useAddress("UrlLog", address);
        UpdateDlg dialog;
        dialog.show();
        EXPECT_TRUE(clickLink(child<QLabel>(&dialog, "lblMoreInfo")));
    });
}

TEST(LinkLabels, TheMessageBoxOpensItsHelpLinkWithTheDesktopsOpenerAlone)
{
    expectEachLinkOpenedWhole([](const QString &address) {
        useAddress("MissingComponents", address);
        const ModalResponder responder("CommnMsgBox", [](QWidget *box) {
            EXPECT_TRUE(clickLink(child<QLabel>(box, "lblLink")));
            box->close();
        });
        CommnMsgBox::showLinkMsg("The components are missing.", {}, "OK", "How to mend it");
    });
}
