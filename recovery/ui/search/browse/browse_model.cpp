#include "recovery/ui/search/browse/browse_model.h"

#include "common/app_log.h"
#include "common/language_manager.h"
#include "common/translate.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/chat/export/chat_text_export.h"
#include "recovery/ui/chat/friends/wx_fd_item_widget.h"
#include "recovery/ui/chat/friends/wx_frd_list.h"
#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/chat/page/chat_filter_boxes.h"
#include "recovery/ui/search/browse/chat_list_styling.h"
#include "recovery/ui/search/browse/wx_none_account.h"
#include "recovery/ui/search/browse/wx_none_friend.h"
#include "recovery/ui/search/engine/q_search_entrance.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_session.h"
#include "uikit/commn_msg_box.h"
#include "uikit/file_dialog.h"
#include "uikit/hint_wait_modal_win.h"
#include "uikit/styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <array>
#include <climits>

namespace {

/// The entries of a filter box, and the entry whose width, with a margin, sizes the box.
struct FilterTexts {
    std::vector<const char *> texts;
    size_t widest;
    int margin;
};

const FilterTexts typeTexts{
    {T_NOOP("所有类型"), T_NOOP("好友"), T_NOOP("群聊"), T_NOOP("公众号"), T_NOOP("未知联系人")}, 4, 50};
const FilterTexts stateTexts{{T_NOOP("所有状态"), T_NOOP("仅已删除"), T_NOOP("仅现存")}, 1, 80};
const FilterTexts sortTexts{{T_NOOP("时间排序"), T_NOOP("名称排序"), T_NOOP("消息数排序")}, 2, 50};

const QColor highlightColour(QStringLiteral("#e6fbe8"));
const QColor plainRowColour(QStringLiteral("#ffffff"));
constexpr int accountNameMargin = 45;
constexpr int friendColumnWidth = 300;
constexpr int barHeight = 40;
constexpr int pageMargin = 20;

/// Page states: an account with chats, an account without, no account at all.
enum PageState { ShowingChats = 0, NoChats = 1, NoAccount = 2 };

/// The picture buttons: object name, size, resource folder and picture.
struct ImageButton {
    const char *name;
    QSize size;
    const char *folder;
    const char *picture;
};

// The first-page button shows "icon_At_last" and the next-page button "icon_First": the pictures are named so.
constexpr std::array pagerButtons{
    ImageButton{"btnFirstPage", {11, 12}, "Browse/Page", "icon_At_last"},
    ImageButton{"btnPrePage", {7, 12}, "Browse/Page", "icon_Previous"},
    ImageButton{"btnNextPage", {7, 12}, "Browse/Page", "icon_First"},
    ImageButton{"btnLastPage", {11, 12}, "Browse/Page", "icon_Next"},
};
constexpr ImageButton backButton{"btnBack", {22, 18}, "Backup", "icon_back"};
constexpr ImageButton gotoButton{"btnGotoPage", {23, 24}, "Widget/jumpbtn", "bt_Jump"};

QPushButton *makeImageButton(QWidget *parent, const ImageButton &look)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(look.name));
    button->setFixedSize(look.size);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    setButtonImageStyle(button, QString::fromLatin1(look.folder), QString::fromLatin1(look.picture));
    return button;
}

/// A column without spacing or margins.
QVBoxLayout *tightColumn(QWidget *owner)
{
    auto *column = new QVBoxLayout(owner);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

QComboBox *makeCombo(QWidget *parent, const char *name, int minimumWidth)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMinimumSize(minimumWidth, 26);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

QWidget *makeBar(QWidget *parent, const char *name, QBoxLayout *&layout)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setMinimumHeight(barHeight);
    bar->setAttribute(Qt::WA_StyledBackground);
    layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 0, 10, 0);
    return bar;
}

void fillFilter(QComboBox *box, const FilterTexts &texts)
{
    const int index = std::max(box->currentIndex(), 0);
    box->clear();
    for (const char *text : texts.texts)
        box->addItem(T(text));
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(box->itemText(int(texts.widest))) + texts.margin);
    box->setCurrentIndex(index);
}

QString padded(const char *text, int blanks)
{
    const QString padding(blanks, u' ');
    return padding + T(text) + padding;
}

} // namespace

BrowseModel::BrowseModel(QWidget *parent) : QWidget(parent)
{
    setupForm();
    initStyles();
    retranslate();
    LanguageManager::instance().addListener(this, [this] {
        retranslate();
        if (m_friends->fdModel())
            updateCountLabel();
    });
    m_messages->setPageChangedCallback([this](int) { updatePager(); });
    m_controller.setReleaseViews([this] { releaseViews(); });
    disablePager(true);
    setPageState(NoAccount);
}

BrowseModel::~BrowseModel()
{
    // The lists go with the widgets, after the controller has freed the map: nothing may read it by then.
    releaseViews();
    m_controller.setReleaseViews({});
}

void BrowseModel::setupForm()
{
    setObjectName(QStringLiteral("BrowseModel"));
    setWindowTitle(objectName());
    resize(1000, 730);
    QVBoxLayout *column = tightColumn(this);
    column->setContentsMargins(pageMargin, 0, pageMargin, 0);
    column->addWidget(createTop());

    m_main = new QWidget(this);
    m_main->setObjectName(QStringLiteral("widgetChatMain"));
    auto *middle = tightColumn(m_main);
    m_noneAccount = new WxNoneAccount(m_main);
    m_noneAccount->setObjectName(QStringLiteral("wdgNoneAcc"));
    m_noneAccount->setMinimumHeight(100);
    middle->addWidget(m_noneAccount);
    m_splitter = new QSplitter(Qt::Horizontal, m_main);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setHandleWidth(0);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(createFriendColumn());
    m_splitter->addWidget(createMessageColumn());
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({friendColumnWidth, width() - friendColumnWidth});
    middle->addWidget(m_splitter);
    column->addWidget(m_main, 1);
    column->addWidget(createBottom());

    m_accounts->setView(new QListView);
    m_pageField->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+$")), m_pageField));
    m_cancel->hide();
    m_allFriends->hide();
    m_showEmpty->hide();
    m_showOriginal->hide();
    QMetaObject::connectSlotsByName(this);
}

QWidget *BrowseModel::createTop()
{
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("widgetChatTop"));
    top->setMinimumHeight(100);
    auto *rows = new QVBoxLayout(top);
    rows->setContentsMargins(0, 12, 0, 12);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(makeImageButton(top, backButton));
    m_title = new QLabel(top);
    m_title->setObjectName(QStringLiteral("lblPageTitle"));
    titleRow->addWidget(m_title);
    titleRow->addStretch();
    rows->addLayout(titleRow);
    m_filterRow = new QHBoxLayout;
    m_filterRow->setSpacing(0);
    m_accounts = makeCombo(top, "cbWxAccounts", 180);
    m_type = makeCombo(top, "cbFilterType", 120);
    m_state = makeCombo(top, "cbFilterDel", 120);
    m_sort = makeCombo(top, "cbSortTime", 120);
    for (QComboBox *box : {m_accounts, m_type, m_state, m_sort})
        m_filterRow->addWidget(box);
    m_filterRow->addStretch();
    m_filterRow->addWidget(new QSearchEntrance(top, this));
    rows->addLayout(m_filterRow);
    return top;
}

QWidget *BrowseModel::createFriendColumn()
{
    auto *mid = new QWidget(m_splitter);
    mid->setObjectName(QStringLiteral("widgetMid"));
    mid->setMinimumWidth(friendColumnWidth);
    auto *column = tightColumn(mid);
    m_noneFriendBox = new QWidget(mid);
    m_noneFriendBox->setObjectName(QStringLiteral("wdgNoneFd"));
    m_noneFriendBox->setAttribute(Qt::WA_StyledBackground);
    m_noneFriend = new WxNoneFriend(m_noneFriendBox);
    m_noneFriend->setObjectName(QStringLiteral("widget"));
    tightColumn(m_noneFriendBox)->addWidget(m_noneFriend);
    column->addWidget(m_noneFriendBox, 1);
    m_friends = new WxFrdList(mid);
    m_friends->setObjectName(QStringLiteral("listFriends"));
    m_friends->setFrameShape(QFrame::NoFrame);
    m_friends->highlightColour = highlightColour;
    column->addWidget(m_friends, 1);
    QBoxLayout *foot = nullptr;
    column->addWidget(makeBar(mid, "widgetMidBottom", foot));
    m_showEmpty = new QCheckBox(mid);
    m_showEmpty->setObjectName(QStringLiteral("cbShow0Msg"));
    m_showEmpty->setText(QString::fromUtf8("联系人的消息数为零也显示"));
    m_allFriends = new QCheckBox(mid);
    m_allFriends->setObjectName(QStringLiteral("cbAllFriends"));
    m_allFriends->setTristate(true);
    m_allFriends->setFocusPolicy(Qt::NoFocus);
    m_count = new QLabel(mid);
    m_count->setObjectName(QStringLiteral("lblFdCount"));
    foot->addWidget(m_showEmpty);
    foot->addWidget(m_allFriends);
    foot->addStretch();
    foot->addWidget(m_count);
    return mid;
}

QWidget *BrowseModel::createMessageColumn()
{
    auto *right = new QWidget(m_splitter);
    right->setObjectName(QStringLiteral("widgetRight"));
    auto *column = tightColumn(right);
    m_messages = new WxChatInfiniteList(right);
    m_messages->setObjectName(QStringLiteral("listWxMsg"));
    m_messages->setMinimumWidth(150);
    m_messages->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_messages, 1);
    QBoxLayout *pager = nullptr;
    column->addWidget(makeBar(right, "widgetRightBottom", pager));
    pager->addStretch();
    for (const ImageButton &look : pagerButtons) {
        m_pageButtons.push_back(makeImageButton(right, look));
        pager->addWidget(m_pageButtons.back());
        pager->addSpacing(8);
        if (m_pageButtons.size() == 2) {
            m_pageLabel = new QLabel(right);
            m_pageLabel->setObjectName(QStringLiteral("lblChatPage"));
            pager->addWidget(m_pageLabel);
            pager->addSpacing(8);
        }
    }
    pager->addSpacing(12);
    m_pageField = new QLineEdit(right);
    m_pageField->setObjectName(QStringLiteral("edtPageNo"));
    m_pageField->setFixedSize(60, 24);
    pager->addWidget(m_pageField);
    m_goto = makeImageButton(right, gotoButton);
    pager->addWidget(m_goto);
    pager->addStretch();
    m_showOriginal = new QCheckBox(right);
    m_showOriginal->setObjectName(QStringLiteral("cbShowOriginalMsg"));
    m_showOriginal->setText(QString::fromUtf8("显示消息原文"));
    pager->addWidget(m_showOriginal);
    return right;
}

QWidget *BrowseModel::createBottom()
{
    QBoxLayout *row = nullptr;
    QWidget *bottom = makeBar(this, "widgetChatBottom", row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch();
    // A developer's button, hidden and without an action.
    auto *test = new QPushButton(QStringLiteral("TEST"), bottom);
    test->setObjectName(QStringLiteral("btnTest"));
    test->hide();
    row->addWidget(test);
    m_cancel = new QPushButton(bottom);
    m_cancel->setObjectName(QStringLiteral("btnCancelSel"));
    m_cancel->setMinimumSize(70, 26);
    m_cancel->setMaximumSize(80, 26);
    row->addWidget(m_cancel);
    m_save = new QPushButton(bottom);
    m_save->setObjectName(QStringLiteral("btnRestoreToPC"));
    m_save->setMinimumSize(115, 26);
    m_save->setMaximumSize(200, 26);
    row->addWidget(m_save, 0, Qt::AlignRight);
    return bottom;
}

void BrowseModel::initStyles()
{
    setStyleSheet(loadStyleSheet(QStringLiteral("browse_model")) + loadStyleSheet(QStringLiteral("chat_combos")));
    setupChatMessageList(m_messages, 1, m_showOriginal->isChecked());
    m_friends->baseStyleSheet = borderStyleSheet(m_friends, 1, 0, 1, 0);
    m_friends->applyStyleSheet();
    m_friends->checkStateCallback = [this](int checked, int state) { onCheckStateChanged(checked, state); };
    applyBorderStyle(m_noneFriendBox, 1, 0, 1, 0);
    applyBorderStyle(findChild<QWidget *>(QStringLiteral("widgetMidBottom")), 1, 1, 1, 0);
    applyBorderStyle(findChild<QWidget *>(QStringLiteral("widgetRightBottom")), 1, 1, 1, 1);
}

void BrowseModel::retranslate()
{
    m_retranslating = true;
    m_title->setText(T("浏览恢复的记录"));
    fillFilter(m_type, typeTexts);
    fillFilter(m_state, stateTexts);
    fillFilter(m_sort, sortTexts);
    m_cancel->setText(padded(T_NOOP("取消"), 1));
    m_allFriends->setText(T("全选"));
    setSaveText();
    m_accounts->setToolTip(T("微信登录账号"));
    m_type->setToolTip(T("微信联系人类型"));
    m_state->setToolTip(T("聊天记录状态"));
    m_sort->setToolTip(T("微信联系人排序"));
    m_retranslating = false;
    if (m_controller.shownAccount())
        m_messages->reloadCurrentPage();
}

void BrowseModel::setSaveText()
{
    m_save->setText(padded(inSelectionMode() ? T_NOOP("保存到电脑") : T_NOOP("保存聊天记录"), 2));
}

void BrowseModel::setCallbacks(std::function<void()> entered, std::function<void()> back)
{
    m_enteredCallback = std::move(entered);
    m_backCallback = std::move(back);
}

void BrowseModel::EnterBrowseModal(WxAccountMap *accounts, int reportValue, const QString &reportText)
{
    logInfo("enter BrowseModal");
    if (inSelectionMode())
        on_btnCancelSel_clicked();
    m_controller.setAccountMap(accounts);
    // With the filters back at their first entries and no account in the box, their handlers do nothing.
    m_retranslating = true;
    m_accounts->clear();
    for (QComboBox *box : {m_type, m_state, m_sort})
        box->setCurrentIndex(0);
    m_retranslating = false;
    const std::string text = reportText.toStdString();
    if (m_controller.accounts().empty()) {
        setPageState(NoAccount);
        if (m_enteredCallback)
            m_enteredCallback();
        trackScanResult(3, "no login account", true, reportValue, text);
        return;
    }
    setPageState(ShowingChats);
    if (m_enteredCallback)
        m_enteredCallback();
    fillAccounts();
    trackScanResult(4, {}, true, reportValue, text);
    on_cbWxAccounts_currentIndexChanged(0);
}

void BrowseModel::fillAccounts()
{
    m_retranslating = true;
    fillAccountBox(m_accounts, m_controller.accounts(), accountNameMargin);
    m_accounts->setCurrentIndex(0);
    m_retranslating = false;
}

WxAccount *BrowseModel::currentAccount() const
{
    return accountOfBox(m_accounts);
}

int BrowseModel::stateFilter() const
{
    return m_state->currentIndex() + 1;
}

bool BrowseModel::inSelectionMode() const
{
    return !m_cancel->isHidden();
}

ChatListFilter BrowseModel::filter() const
{
    return filterOfBoxes(m_type, m_state, m_sort, m_showEmpty->isChecked());
}

void BrowseModel::on_cbWxAccounts_currentIndexChanged(int)
{
    WxAccount *account = currentAccount();
    if (m_retranslating || !account || account == m_controller.shownAccount())
        return;
    if (inSelectionMode())
        on_btnCancelSel_clicked();
    m_messages->releaseSession();
    applyAccount(account);
    if (!m_controller.selected() && !m_controller.sessions().empty() && m_friends->count() > 0) {
        m_friends->setCurrentRow(0);
        on_listFriends_itemClicked(m_friends->item(0));
    }
}

void BrowseModel::applyAccount(WxAccount *account)
{
    if (!account)
        return;
    if (account->sessions.empty()) {
        // The account counts as shown, so that choosing another one and then this again shows each.
        m_controller.showAccount(account, filter());
        m_friends->release();
        m_messages->releaseSession();
        setPageState(NoChats);
        updatePager();
        return;
    }
    setPageState(ShowingChats);
    if (m_controller.showAccount(account, filter()) || !m_friends->fdModel())
        reloadFriendList();
}

void BrowseModel::reloadFriendList()
{
    WxSession *keep = m_controller.selected();
    m_friends->highlightedSession = keep;
    m_friends->reload(m_controller.sessions(), stateFilter(), keep, inSelectionMode());
    if (inSelectionMode())
        m_friends->fdModel()->emitCheckState();
    else
        updateCountLabel();
    if (keep) {
        highlight(keep, true);
    } else {
        m_messages->releaseSession();
        updatePager();
    }
}

void BrowseModel::setPageState(int mode)
{
    m_main->setStyleSheet(mode == NoAccount ? borderStyleSheet(m_main, 1, 1, 1, 1) : QString());
    m_noneAccount->setVisible(mode == NoAccount);
    m_splitter->setVisible(mode != NoAccount);
    if (mode != NoAccount) {
        m_friends->setVisible(mode == ShowingChats);
        m_noneFriendBox->setVisible(mode == NoChats);
    }
    m_save->setEnabled(mode == ShowingChats);
    for (QComboBox *box : {m_type, m_state, m_sort})
        box->setEnabled(mode == ShowingChats);
}

void BrowseModel::highlight(WxSession *session, bool on)
{
    if (QListWidgetItem *row = m_friends->rowOf(session)) {
        row->setBackground(on ? highlightColour : plainRowColour);
        if (on)
            m_friends->setCurrentItem(row);
    }
}

void BrowseModel::on_listFriends_itemClicked(QListWidgetItem *item)
{
    WxSession *session = WxFdItemWidget::sessionOfRow(item);
    if (!session || session == m_controller.selected() || !m_friends->isSelectable(item))
        return;
    highlight(m_controller.selected(), false);
    m_controller.select(session);
    m_friends->highlightedSession = session;
    highlight(session, true);
    showCurrentChat();
}

void BrowseModel::showCurrentChat()
{
    WxSession *session = m_controller.selected();
    if (!session)
        return;
    const bool atEnd = session->msgIndex.cachedPageIndex == INT_MAX;
    m_messages->loadSession(session, stateFilter());
    if (atEnd)
        m_messages->verticalScrollBar()->setValue(m_messages->verticalScrollBar()->maximum());
    else
        m_messages->scrollToMiddle();
    updatePager();
}

void BrowseModel::on_cbFilterType_currentIndexChanged(int)
{
    if (!m_retranslating && currentAccount())
        applyAccount(currentAccount());
}

void BrowseModel::on_cbFilterDel_currentIndexChanged(int index)
{
    if (m_retranslating || !currentAccount())
        return;
    on_cbFilterType_currentIndexChanged(index);
    showCurrentChat();
}

void BrowseModel::on_cbSortTime_currentIndexChanged(int index)
{
    on_cbFilterType_currentIndexChanged(index);
}

void BrowseModel::on_cbShow0Msg_toggled(bool)
{
    on_cbFilterType_currentIndexChanged(0);
}

void BrowseModel::updatePager()
{
    const int pages = m_controller.selected() ? m_messages->pageCount() : 0;
    if (pages <= 0) {
        disablePager(true);
        return;
    }
    m_currentPage = m_messages->currentPage();
    m_pageField->clear();
    m_goto->setEnabled(true);
    m_pageButtons[0]->setEnabled(m_currentPage != 1);
    m_pageButtons[1]->setEnabled(m_currentPage != 1);
    m_pageButtons[2]->setEnabled(m_currentPage != pages);
    m_pageButtons[3]->setEnabled(m_currentPage != pages);
    m_pageLabel->setText(QString::number(m_currentPage) + QStringLiteral(" /  ") + QString::number(pages) + T("页"));
}

void BrowseModel::disablePager(bool disabled)
{
    for (QPushButton *button : m_pageButtons)
        button->setDisabled(disabled);
    m_goto->setDisabled(disabled);
    m_pageField->clear();
    m_pageLabel->setText(QStringLiteral(" /  ") + T("页"));
}

void BrowseModel::gotoPage(int page)
{
    if (!m_controller.selected())
        return;
    m_messages->gotoPage(page);
    m_messages->scrollToMiddle();
    updatePager();
}

void BrowseModel::on_btnFirstPage_clicked()
{
    gotoPage(1);
}

void BrowseModel::on_btnLastPage_clicked()
{
    gotoPage(m_messages->pageCount());
}

void BrowseModel::stepPage(int step)
{
    if (m_paging)
        return;
    m_paging = true;
    gotoPage(m_currentPage + step);
    m_paging = false;
}

void BrowseModel::on_btnPrePage_clicked()
{
    stepPage(-1);
}

void BrowseModel::on_btnNextPage_clicked()
{
    stepPage(1);
}

void BrowseModel::on_btnGotoPage_clicked()
{
    if (const int page = m_pageField->text().toInt(); page > 0)
        gotoPage(page);
}

void BrowseModel::on_cbShowOriginalMsg_toggled(bool checked)
{
    m_messages->setShowOriginal(checked);
    m_messages->reloadCurrentPage();
}

bool BrowseModel::confirmLeaving(const char *question)
{
    return CommnMsgBox::showMsg(T("提示"), T(question), T("确定"), T("取消")) == 1;
}

void BrowseModel::on_btnBack_clicked()
{
    if (!confirmLeaving(T_NOOP("返回首页后，浏览恢复的记录需要再次进行分析。\n\n确定要返回首页吗？")))
        return;
    LeaveModal();
    if (m_backCallback)
        m_backCallback();
}

bool BrowseModel::confirmClose()
{
    if (!confirmLeaving(T_NOOP("关闭程序后，恢复数据需要再次进行扫描和分析，\n\n您确定要关闭程序吗？")))
        return false;
    LeaveModal();
    return true;
}

void BrowseModel::LeaveModal()
{
    logInfo("leave BrowseModal");
    if (inSelectionMode())
        on_btnCancelSel_clicked();
    m_retranslating = true;
    m_accounts->clear();
    m_retranslating = false;
    // The lists let go of the conversations before the map that holds them is freed.
    m_controller.reset();
    m_showEmpty->setChecked(false);
    disablePager(true);
}

void BrowseModel::releaseViews()
{
    m_messages->releaseSession();
    m_friends->release();
    m_friends->highlightedSession = nullptr;
}

void BrowseModel::setRowCheckBoxesVisible(bool visible)
{
    m_friends->forEachRow([visible](WxFdItemWidget &row) { row.setCheckFlag(visible); });
}

void BrowseModel::on_btnRestoreToPC_clicked()
{
    m_friends->waitForLoaders();
    if (!m_friends->fdModel())
        return;
    if (inSelectionMode())
        exportChecked();
    else
        enterSelectionMode();
}

void BrowseModel::enterSelectionMode()
{
    WxFdModel *model = m_friends->fdModel();
    model->setCheckBoxesVisible(true);
    m_cancel->show();
    m_allFriends->show();
    m_controller.setAllChecked(false);
    if (WxSession *shown = m_controller.selected())
        shown->checked = true;
    m_friends->forEachRow([](WxFdItemWidget &row) { row.setChecked(row.session()->checked); });
    setRowCheckBoxesVisible(true);
    setSaveText();
    model->emitCheckState();
}

void BrowseModel::exportChecked()
{
    if (m_controller.checkedCount() == 0) {
        CommnMsgBox::showMsg(T("提示"), T("请选择要保存聊天记录的联系人"));
        return;
    }
    const QString folder = FileDialog::existingDirectory(this, T("选择保存聊天记录的目录"));
    if (folder.isEmpty())
        return;
    // The export reads the conversations' indexes here: the message list's loaders may not read them meanwhile.
    m_messages->waitForLoaders();
    auto waiting = std::make_unique<HintWaitModalWin>(100, QColor(QStringLiteral("#666666")));
    const ChatExportSummary summary = m_controller.exportCheckedInto(
        folder, [](int) { QCoreApplication::processEvents(); }, askToContinueAfterCreateFailure);
    QCoreApplication::processEvents();
    waiting.reset();
    const QString message = summary.failed == 0
                                ? T("全部聊天记录保存成功！")
                                : T("%1个会话保存成功，%2个会话保存失败。").arg(summary.succeeded).arg(summary.failed);
    CommnMsgBox::showMsg(T("提示"), message);
}

void BrowseModel::on_btnCancelSel_clicked()
{
    m_cancel->hide();
    m_allFriends->hide();
    setSaveText();
    setRowCheckBoxesVisible(false);
    if (WxFdModel *model = m_friends->fdModel())
        model->setCheckBoxesVisible(false);
    updateCountLabel();
}

void BrowseModel::on_btnTest_clicked() {}

void BrowseModel::on_cbAllFriends_clicked()
{
    m_friends->applyCheckAllBox(m_allFriends);
}

void BrowseModel::onCheckStateChanged(int count, int state)
{
    m_allFriends->setCheckState(WxFdModel::checkBoxState(state));
    m_count->setText(T("已选择%1个会话").arg(count));
}

void BrowseModel::updateCountLabel()
{
    if (inSelectionMode())
        m_count->setText(T("已选择%1个会话").arg(m_controller.checkedCount()));
    else
        m_count->setText(T("共%1个会话").arg(m_controller.sessions().size()));
}
