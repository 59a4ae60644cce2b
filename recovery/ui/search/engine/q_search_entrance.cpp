#include "recovery/ui/search/engine/q_search_entrance.h"

#include "recovery/ui/chat/page/chat_filter_boxes.h"
#include "recovery/ui/search/engine/chat_search.h"
#include "recovery/ui/search/popup/search_dlg.h"
#include "ui_q_search_entrance.h"

#include <QComboBox>

namespace {

constexpr QSize popupSize(340, 230);
constexpr int popupTop = 20;

} // namespace

QSearchEntrance::QSearchEntrance(QWidget *parent, QWidget *hostPage)
    : QWidget(parent), m_ui(std::make_unique<Ui::QSearchEntrance>()), m_hostPage(hostPage)
{
    m_ui->setupUi(this);
}

QSearchEntrance::~QSearchEntrance() = default;

WxAccount *QSearchEntrance::currentAccount(const QWidget *hostPage)
{
    const auto *accounts = hostPage ? hostPage->findChild<QComboBox *>(QStringLiteral("cbWxAccounts")) : nullptr;
    return accounts ? accountOfBox(accounts) : nullptr;
}

QRect QSearchEntrance::popupGeometry() const
{
    const QRect page(m_hostPage->mapToGlobal(QPoint(0, 0)), m_hostPage->size());
    return QRect(page.right() - popupSize.width() + 1, page.top() + popupTop, popupSize.width(), popupSize.height());
}

void QSearchEntrance::mousePressEvent(QMouseEvent *)
{
    if (!m_hostPage)
        return;
    SearchDlg popup(m_hostPage);
    popup.setGeometry(popupGeometry());
    popup.setModal(true);
    if (popup.exec() != QDialog::Accepted)
        return;
    const SearchRequest request = popup.request;
    runChatSearch(this, request, currentAccount(m_hostPage));
}
