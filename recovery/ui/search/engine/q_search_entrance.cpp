#include "recovery/ui/search/engine/q_search_entrance.h"

#include "recovery/ui/chat/page/chat_filter_boxes.h"
#include "recovery/ui/search/engine/chat_search.h"
#include "recovery/ui/search/popup/search_dlg.h"
#include "ui_q_search_entrance.h"

#include <QComboBox>
#include <QPointer>

namespace {

constexpr QSize popupSize(340, 230);
constexpr int popupTop = 20;

} // namespace

QSearchEntrance::QSearchEntrance(QWidget *parent, QWidget *hostPage)
    : QWidget(parent), m_ui(std::make_unique<Ui::QSearchEntrance>()), m_hostPage(hostPage)
{
    m_ui->setupUi(this);
}

QSearchEntrance::~QSearchEntrance()
{
    if (m_run)
        m_run->end();
}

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

void QSearchEntrance::endSearch(std::function<void()> afterwards)
{
    if (m_run)
        m_run->end(std::move(afterwards));
    else if (afterwards)
        afterwards();
}

void QSearchEntrance::mousePressEvent(QMouseEvent *)
{
    if (!m_hostPage || m_run)
        return;
    // The page, and this box with it, may go while the popup or the results show: only the run and the pointers
    // that know of that are used after them.
    const auto run = std::make_shared<ChatSearchRun>();
    m_run = run;
    const QPointer<QSearchEntrance> self(this);
    const QPointer<SearchDlg> popup = new SearchDlg(m_hostPage);
    popup->setGeometry(popupGeometry());
    popup->setModal(true);
    run->setShown(popup);
    const bool accepted = popup->exec() == QDialog::Accepted;
    SearchRequest request;
    if (popup) {
        request = popup->request;
        delete popup;
    }
    if (accepted && self && !run->ended())
        runChatSearch(this, request, currentAccount(m_hostPage), run.get());
    if (self)
        m_run.reset();
    run->finish();
}
