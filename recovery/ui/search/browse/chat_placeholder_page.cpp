#include "recovery/ui/search/browse/chat_placeholder_page.h"

#include "common/language_manager.h"
#include "common/translate.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

const QString helpLinkTemplate = QStringLiteral(
    "<html><a href=\"%1\"><span style=\" text-decoration: underline; color:#30d156;\">%2</span></a></html>");
const QString lineStyle = QStringLiteral("color: rgb(102, 102, 102);\nfont: 14px \"微软雅黑\";");
const QString helpStyle = QStringLiteral("font: 14px \"微软雅黑\";");

/// Space that grows with the page, at least that high.
void addGrowingSpace(QVBoxLayout *column, int height)
{
    column->addItem(new QSpacerItem(20, height, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

QLabel *addLabel(QVBoxLayout *column, QWidget *page, const char *name, int spaceAbove)
{
    column->addSpacing(spaceAbove);
    auto *label = new QLabel(page);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label, 0, Qt::AlignHCenter);
    return label;
}

} // namespace

ChatPlaceholderPage::ChatPlaceholderPage(const Form &form, QWidget *parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(form.objectName));
    setWindowTitle(objectName());
    resize(form.size);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    addGrowingSpace(column, form.spaceAbovePicture);
    QLabel *picture = addLabel(column, this, "label", 0);
    picture->setPixmap(QPixmap(QString::fromLatin1(form.picture)));
    for (const Line &line : form.lines) {
        QLabel *label = addLabel(column, this, line.objectName, line.spaceAbove);
        label->setStyleSheet(lineStyle);
        label->setTextFormat(Qt::PlainText);
        m_texts.emplace_back(label, line.text);
    }
    m_help = addLabel(column, this, form.helpLabel, form.spaceAboveHelp);
    m_help->setStyleSheet(helpStyle);
    m_help->setTextFormat(Qt::RichText);
    m_help->setOpenExternalLinks(true);
    addGrowingSpace(column, form.spaceBelow);
    retranslate();
    LanguageManager::instance().addListener(this, [this] { retranslate(); });
}

QString ChatPlaceholderPage::helpLink(const QString &address, const QString &text)
{
    return helpLinkTemplate.arg(address.toHtmlEscaped(), text.toHtmlEscaped());
}

void ChatPlaceholderPage::retranslate()
{
    m_help->setText(helpLink(urlHelp(), T("查看帮助")));
    for (const auto &[label, text] : m_texts)
        label->setText(T(text));
}
