#include "recovery/ui/search/results/q_wx_msg_context_view.h"

#include "recovery/ui/search/results/q_search_browse_dlg.h"

#include <QLabel>

namespace {

constexpr QSize linkSize(87, 24);
constexpr int linkRightGap = 24;
constexpr int linkTop = 10;

const char *const returnLinkHtml = "<a href = \"#return\">\n\t\t<span style = \"text-decoration : none; "
                                   "color:#ff30d156; \">返回搜索结果</span></a>";

} // namespace

QWxMsgContextView::QWxMsgContextView(QWidget *parent, QSearchBrowseDlg *hostDialog)
    : QWidget(parent), m_returnLink(new QLabel(QString(), this)), m_hostDialog(hostDialog)
{
    m_returnLink->setWindowFlag(Qt::FramelessWindowHint);
    m_returnLink->setWindowFlag(Qt::Tool);
    m_returnLink->setTextFormat(Qt::RichText);
    m_returnLink->setText(QString::fromUtf8(returnLinkHtml));
    connect(m_returnLink, &QLabel::linkActivated, this, &QWxMsgContextView::on_returnClicked);
}

void QWxMsgContextView::placeReturnLink()
{
    const QRect place(mapToGlobal(QPoint(0, 0)), size());
    m_returnLink->setGeometry(place.right() - linkSize.width() - linkRightGap, place.top() + linkTop, linkSize.width(),
                              linkSize.height());
    m_returnLink->show();
}

void QWxMsgContextView::on_returnClicked()
{
    if (m_hostDialog)
        m_hostDialog->showSearchResults();
}

void QWxMsgContextView::hideEvent(QHideEvent *)
{
    m_returnLink->hide();
}
