#include "recovery/ui/search/results/q_search_browse_dlg.h"

#include "recovery/ui/chat/browse/chat_sort.h"
#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/chat/text/chat_message_text.h"
#include "recovery/ui/search/browse/chat_list_styling.h"
#include "recovery/ui/search/records/wx_msg_record.h"
#include "recovery/ui/search/results/q_search_list_view.h"
#include "recovery/ui/search/results/q_wx_talks_list_view.h"
#include "recovery/ui/search/results/wx_talk_item.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_session.h"
#include "ui_q_search_browse_dlg.h"
#include "uikit/styles.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QListView>

namespace {

/// The title's form text begins with a stand-in for the owner's name.
constexpr int titleNameStandIn = 3;
constexpr int talkListMinimumWidth = 350;
/// The message list framed on all four sides.
constexpr int searchResultsMode = 2;

bool passesType(const WxSession &session, int type)
{
    return type == 0 || session.contact.has(static_cast<WxContactFlag>(type));
}

bool hasState(const IWxMsgRecord *record, int state)
{
    const auto *message = dynamic_cast<const WxMsgRecord *>(record);
    const bool deleted = message && message->isDeletedRecord();
    switch (state) {
    case WxMsgDeletedOnly: return deleted;
    case WxMsgExistingOnly: return !deleted;
    default: return true;
    }
}

} // namespace

QSearchBrowseDlg::QSearchBrowseDlg(WxAccount *account, const QRegularExpression *keyword,
                                   const std::vector<TalkMatch> *matches, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::QSearchBrowseDlg>()), m_matches(*matches)
{
    m_ui->setupUi(this);
    setStyleSheet(loadStyleSheet(QStringLiteral("search_results")) + loadStyleSheet(QStringLiteral("chat_combos")));
    // The shared box style draws the entries of a plain list; the boxes' own menu-like list would draw the current
    // entry blank, its text in the highlight's colour on white.
    for (QComboBox *box : {m_ui->cbFilterType, m_ui->cbFilterDel, m_ui->cbSortTime})
        box->setView(new QListView);
    setupChatMessageList(m_ui->listWxMsg, searchResultsMode, false);

    m_recordList = m_ui->widgetSearchListView;
    m_recordList->keywordRegex = keyword;
    for (const TalkMatch &match : m_matches)
        for (IWxMsgRecord *record : match.records)
            *record->hostWidgetSlot() = m_recordList;
    if (!m_matches.empty())
        m_recordList->setRecords(m_matches.front().records);

    // The first row is selected at once, before anything listens: the constructor shows it itself below.
    m_talkList = new QWxTalksListView(this, m_matches);
    m_talkList->setMinimumWidth(talkListMinimumWidth);
    QWidget *placeholder = m_ui->widgetTalkList;
    delete m_ui->widgetMid->layout()->replaceWidget(placeholder, m_talkList, Qt::FindChildrenRecursively);
    delete placeholder;

    const QString formTitle = m_ui->lblPageTitle->text();
    m_ui->lblPageTitle->setText(shownName(account->self) + formTitle.mid(titleNameStandIn));

    m_ui->listWxMsg->hide();
    m_ui->widgetMidBottom->hide();
    m_ui->splitter->setStretchFactor(0, 0);
    m_ui->splitter->setStretchFactor(1, 1);

    connect(m_talkList, &QWxTalksListView::talkItem_pushed, this, &QSearchBrowseDlg::on_talkItem_pushed);
    connect(m_recordList, &QSearchListView::showMessageContext, this, &QSearchBrowseDlg::OnShowWxMsgContext);
    if (!m_matches.empty() && m_matches.front().records.empty())
        showChatAt(m_matches.front().session, 0);
}

QSearchBrowseDlg::~QSearchBrowseDlg()
{
    // The list lets go of the records' widgets before the records go.
    m_recordList->setRecords({});
    for (const TalkMatch &match : m_matches)
        for (IWxMsgRecord *record : match.records)
            delete record;
}

WxChatInfiniteList *QSearchBrowseDlg::chatList() const
{
    return m_ui->listWxMsg;
}

void QSearchBrowseDlg::showSearchResults()
{
    m_ui->listWxMsg->hide();
    m_recordList->show();
}

void QSearchBrowseDlg::showChatAt(WxSession *chat, int position)
{
    m_recordList->hide();
    m_ui->listWxMsg->releaseSession();
    m_ui->listWxMsg->show();
    // The list takes its new size before it loads.
    QCoreApplication::processEvents();
    if (!chat || chat->msgIndex.count(WxMsgAll) < 1)
        return;
    m_ui->listWxMsg->loadSession(chat, WxMsgAll);
    m_ui->listWxMsg->scrollToMessage(position);
}

void QSearchBrowseDlg::on_talkItem_pushed(long index)
{
    showSearchResults();
    WxTalkItem *row = m_talkList->itemAt(static_cast<int>(index));
    if (!row)
        return;
    if (row->records.empty())
        showChatAt(row->session(), 0);
    else
        m_recordList->setRecords(row->records);
}

void QSearchBrowseDlg::on_cbFilterType_currentIndexChanged(int)
{
    rebuildRows();
}

void QSearchBrowseDlg::on_cbFilterDel_currentIndexChanged(int)
{
    rebuildRows();
}

void QSearchBrowseDlg::on_cbSortTime_currentIndexChanged(int)
{
    rebuildRows();
}

void QSearchBrowseDlg::OnShowWxMsgContext(WxMsgRecord *wxMsgRecord)
{
    if (wxMsgRecord)
        showChatAt(wxMsgRecord->session, wxMsgRecord->indexInTalk);
}

void QSearchBrowseDlg::on_btnReturn_clicked()
{
    showSearchResults();
}

void QSearchBrowseDlg::rebuildRows()
{
    const int type = m_ui->cbFilterType->currentIndex();
    const int state = m_ui->cbFilterDel->currentIndex() + 1;
    const auto sort = static_cast<ChatSort>(m_ui->cbSortTime->currentIndex());

    std::vector<std::unique_ptr<WxTalkItem>> rows;
    for (const TalkMatch &match : m_matches) {
        if (!passesType(*match.session, type))
            continue;
        std::vector<IWxMsgRecord *> records;
        std::copy_if(match.records.begin(), match.records.end(), std::back_inserter(records),
                     [state](const IWxMsgRecord *record) { return hasState(record, state); });
        // A conversation found by its name or date alone has nothing to filter: it stays while all states are shown.
        const bool matchedByNameOrDate = match.records.empty() && state == WxMsgAll;
        if (records.empty() && !matchedByNameOrDate)
            continue;
        auto row = std::make_unique<WxTalkItem>(m_talkList, match.session, match.nameRanges, match.dateRanges);
        row->records = std::move(records);
        rows.push_back(std::move(row));
    }

    std::vector<WxSession *> sessions;
    std::vector<int> counts;
    for (const auto &row : rows) {
        sessions.push_back(row->session());
        counts.push_back(static_cast<int>(row->records.size()));
    }
    std::vector<std::unique_ptr<WxTalkItem>> sorted;
    for (const size_t position : chatSortOrder(sessions, sort, state, counts))
        sorted.push_back(std::move(rows[position]));
    m_talkList->setItems(std::move(sorted));
}
