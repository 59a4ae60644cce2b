#include "recovery/services/dialogs/about_dlg.h"

#include "common/language_manager.h"
#include "common/texts.h"
#include "common/translate.h"
#include "platform/version.h"
#include "ui_about_dlg.h"
#include "uikit/link_opener.h"
#include "uikit/styles.h"
#include "uikit/windows.h"

namespace {

/// A caption and a link; both addresses come from the settings, so they are escaped like any outside text.
QString linkLine(const QString &caption, const QString &address, const QString &shown)
{
    return QStringLiteral("<html><head/><body><p><span style=\" font-size:9pt;\">%1: </span><a href=\"%2\"><span "
                          "style=\" text-decoration: none; color:#269af3;\">%3</span></a></p></body></html>")
        .arg(caption.toHtmlEscaped(), address.toHtmlEscaped(), shown.toHtmlEscaped());
}

/// A caption with nothing after it says nothing: without an address the row is left out.
void setLinkRow(QLabel *row, const QString &caption, const QString &address, const QString &shown)
{
    row->setText(linkLine(caption, address, shown));
    row->setVisible(!shown.isEmpty());
}

} // namespace

AboutDlg::AboutDlg(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::AboutDlg>())
{
    m_ui->setupUi(this);
    setUpDialog(this, {"about_dlg"});

    const LanguageManager &language = LanguageManager::instance();
    m_ui->lblTxt1->setText(T("Lumeno"));
    m_ui->lblTxt2->setText(T("版本") + ": " + toQString(programVersion()));
    const QString site = language.url("UrlOfficialWebsite");
    const QString shownSite = language.url("ShowOfficialWebsite");
    setLinkRow(m_ui->lblTxt3, T("官网"), site, shownSite.isEmpty() ? site : shownSite);
    openLinksOf(m_ui->lblTxt3);
    const QString email = language.url("UrlEmail");
    setLinkRow(m_ui->lblTxt4, T("支持邮箱"), email, email);
    m_ui->lblTxt5->setText(T("版权所有 © 2026 Lumeno。保留所有权利。"));
}

AboutDlg::~AboutDlg() = default;
