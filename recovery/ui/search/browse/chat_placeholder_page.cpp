#include "recovery/ui/search/browse/chat_placeholder_page.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "uikit/link_opener.h"

#include <QLabel>

namespace {

const QString helpLinkTemplate = QStringLiteral(
    "<html><a href=\"%1\"><span style=\" text-decoration: underline; color:#30d156;\">%2</span></a></html>");

} // namespace

ChatPlaceholderPage::ChatPlaceholderPage(QWidget *parent) : QWidget(parent) {}

QString ChatPlaceholderPage::helpLink(const QString &address, const QString &text)
{
    return helpLinkTemplate.arg(address.toHtmlEscaped(), text.toHtmlEscaped());
}

void ChatPlaceholderPage::followLanguage(QLabel *help, std::vector<std::pair<QLabel *, const char *>> texts)
{
    m_help = help;
    openLinksOf(help);
    m_texts = std::move(texts);
    retranslateTexts();
    LanguageManager::instance().addListener(this, [this] { retranslateTexts(); });
}

void ChatPlaceholderPage::retranslateTexts()
{
    m_help->setText(helpLink(urlHelp(), T("查看帮助")));
    for (const auto &[label, text] : m_texts)
        label->setText(T(text));
}
