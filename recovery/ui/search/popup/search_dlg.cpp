#include "recovery/ui/search/popup/search_dlg.h"

#include "recovery/ui/search/popup/q_history_text_browser.h"
#include "ui_search_dlg.h"
#include "uikit/styles.h"

#include <QMessageBox>
#include <QVBoxLayout>

#include <array>
#include <atomic>

namespace {

constexpr std::array<const char *, 5> placeholders{
    "请输入要查找的内容",
    "请输入要查找的内容",
    "请输入要查找的好友名称",
    "请输入要查找的群聊名称",
    "请输入要查找的时间(如:2020-01-01)",
};

std::uint64_t nextRequestId()
{
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

/// A keyword cut to a length, without splitting a surrogate pair.
QString cutKeyword(const QString &text, int length)
{
    if (text.size() <= length)
        return text;
    const bool splitsPair = text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate();
    return text.left(splitsPair ? length - 1 : length);
}

} // namespace

SearchDlg::SearchDlg(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::SearchDlg>())
{
    m_ui->setupUi(this);
    appendStyleSheet(m_ui->tabWidgetSearchType, loadStyleSheet(QStringLiteral("search_popup")));
    for (int page = 0; page < m_ui->tabWidgetSearchType->count(); ++page) {
        auto *layout = new QVBoxLayout(m_ui->tabWidgetSearchType->widget(page));
        layout->setContentsMargins(0, 0, 0, 0);
    }
    connect(m_ui->textBrowserHistory, &QHistoryTextBrowser::requestChosen, this,
            [this](const SearchRequest &chosen) { acceptRequest(chosen); });
    on_tabWidgetSearchType_currentChanged(0);
    m_ui->textBrowserHistory->refresh();
    m_ui->lineEditSearch->setFocus();
}

SearchDlg::~SearchDlg() = default;

void SearchDlg::on_tabWidgetSearchType_currentChanged(int index)
{
    QWidget *page = m_ui->tabWidgetSearchType->widget(index);
    if (!page || !page->layout())
        return;
    page->layout()->addWidget(m_ui->horizontalLayoutWidget_2);
    m_ui->horizontalLayoutWidget_2->show();
    m_ui->lineEditSearch->setPlaceholderText(QString::fromUtf8(placeholders[static_cast<size_t>(index)]));
    m_ui->lineEditSearch->setFocus();
}

void SearchDlg::on_lineEditSearch_textChanged()
{
    const QString text = m_ui->lineEditSearch->text();
    if (text.size() > maximumKeywordLength)
        m_ui->lineEditSearch->setText(cutKeyword(text, maximumKeywordLength));
}

void SearchDlg::on_searchButton_clicked()
{
    SearchRequest typed;
    typed.kind = '0' + m_ui->tabWidgetSearchType->currentIndex();
    typed.text = m_ui->lineEditSearch->text().trimmed();
    typed.id = nextRequestId();
    if (typed.text.contains(u'\n')) {
        QMessageBox::information(this, QStringLiteral("only"), QStringLiteral("搜索文本只能是单行"));
        return;
    }
    if (typed.text.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("not empty"), QStringLiteral("search string is empty."));
        return;
    }
    QHistoryTextBrowser::addRequest(typed);
    acceptRequest(typed);
}

void SearchDlg::acceptRequest(const SearchRequest &accepted)
{
    request = accepted;
    QDialog::accept();
}
