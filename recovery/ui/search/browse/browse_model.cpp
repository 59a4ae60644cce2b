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
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/records/wx_session.h"
#include "ui_browse_model.h"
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
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>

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

/// The save button's look while there is nothing to save.
const QString disabledSaveStyle =
    QStringLiteral("QAbstractButton:disabled{color:#f2f2f2;background:rgb(190,190,190);}");
const QColor highlightColour(QStringLiteral("#e6fbe8"));
const QColor plainRowColour(QStringLiteral("#ffffff"));
constexpr int accountNameMargin = 45;
constexpr int friendColumnWidth = 300;

/// Page states: an account with chats, an account without, no account at all.
enum PageState { ShowingChats = 0, NoChats = 1, NoAccount = 2 };

/// The picture buttons: object name, resource folder and picture.
struct ImageButton {
    const char *name;
    const char *folder;
    const char *picture;
};

// The first-page button shows "icon_At_last" and the next-page button "icon_First": the pictures are named so.
constexpr std::array imageButtons{
    ImageButton{"btnBack", "Backup", "icon_back"},
    ImageButton{"btnFirstPage", "Browse/Page", "icon_At_last"},
    ImageButton{"btnPrePage", "Browse/Page", "icon_Previous"},
    ImageButton{"btnNextPage", "Browse/Page", "icon_First"},
    ImageButton{"btnLastPage", "Browse/Page", "icon_Next"},
    ImageButton{"btnGotoPage", "Widget/jumpbtn", "bt_Jump"},
};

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

BrowseModel::BrowseModel(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::BrowseModel>())
{
    setupForm();
    initStyles();
    retranslate();
    LanguageManager::instance().addListener(this, [this] {
        retranslate();
        if (m_ui->listFriends->fdModel())
            updateCountLabel();
    });
    m_ui->listWxMsg->setPageChangedCallback([this](int page) { onPageChanged(page); });
    m_controller.setReleaseViews([this] { releaseViews(); });
    disablePager(true);
    setPageState(NoAccount);
}

/// What an export under way owes the page: the steps put off until it has returned, and the map of a page that was
/// destroyed meanwhile, which the export still reads.
struct BrowseModel::RunningExport {
    std::vector<std::function<void()>> deferred;
    WxAccountMap *orphaned = nullptr;
    bool pageGone = false;
};

BrowseModel::~BrowseModel()
{
    if (m_runningExport) {
        releaseViews();
        m_runningExport->orphaned = m_controller.releaseMap();
        m_runningExport->pageGone = true;
    }
    // A search under way still reads the map: it gets the map, to free once it has returned.
    if (m_searchEntrance->isSearching()) {
        releaseViews();
        m_searchEntrance->endSearch([map = m_controller.releaseMap()]() mutable { freeWxAccountMap(map); });
    }
    // The lists go with the widgets, after the controller has freed the map: nothing may read it by then.
    releaseViews();
    m_controller.setReleaseViews({});
}

void BrowseModel::setupForm()
{
    m_ui->setupUi(this);
    // The bars and the friend placeholder's box paint the backgrounds that the style sheets give them.
    for (QWidget *box : {m_ui->wdgNoneFd, m_ui->widgetMidBottom, m_ui->widgetRightBottom, m_ui->widgetChatBottom})
        box->setAttribute(Qt::WA_StyledBackground);
    m_ui->splitter->setStretchFactor(1, 1);
    m_ui->splitter->setSizes({friendColumnWidth, width() - friendColumnWidth});
    for (const ImageButton &look : imageButtons)
        setButtonImageStyle(findChild<QPushButton *>(QString::fromLatin1(look.name)), QString::fromLatin1(look.folder),
                            QString::fromLatin1(look.picture));
    m_ui->listFriends->highlightColour = highlightColour;
    m_ui->btnRestoreToPC->setStyleSheet(flatButtonStyle(0, 3, greenButtonColours) + disabledSaveStyle);
    m_searchEntrance = new QSearchEntrance(m_ui->widgetChatTop, this);
    m_ui->filterRow->addWidget(m_searchEntrance);

    m_ui->cbWxAccounts->setView(new QListView);
    m_ui->edtPageNo->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+$")), m_ui->edtPageNo));
    for (QWidget *hidden : std::initializer_list<QWidget *>{m_ui->btnCancelSel, m_ui->cbAllFriends, m_ui->btnTest,
                                                            m_ui->cbShow0Msg, m_ui->cbShowOriginalMsg})
        hidden->hide();
}

void BrowseModel::initStyles()
{
    setStyleSheet(loadStyleSheet(QStringLiteral("browse_model")) + loadStyleSheet(QStringLiteral("chat_combos")));
    setupChatMessageList(m_ui->listWxMsg, 1, m_ui->cbShowOriginalMsg->isChecked());
    m_ui->listFriends->baseStyleSheet = borderStyleSheet(m_ui->listFriends, 1, 0, 1, 0);
    m_ui->listFriends->applyStyleSheet();
    m_ui->listFriends->checkStateCallback = [this](int checked, int state) { onCheckStateChanged(checked, state); };
    applyBorderStyle(m_ui->wdgNoneFd, 1, 0, 1, 0);
    applyBorderStyle(findChild<QWidget *>(QStringLiteral("widgetMidBottom")), 1, 1, 1, 0);
    applyBorderStyle(findChild<QWidget *>(QStringLiteral("widgetRightBottom")), 1, 1, 1, 1);
}

void BrowseModel::retranslate()
{
    m_retranslating = true;
    m_ui->lblPageTitle->setText(T("浏览恢复的记录"));
    fillFilter(m_ui->cbFilterType, typeTexts);
    fillFilter(m_ui->cbFilterDel, stateTexts);
    fillFilter(m_ui->cbSortTime, sortTexts);
    m_ui->btnCancelSel->setText(padded(T_NOOP("取消"), 1));
    m_ui->cbAllFriends->setText(T("全选"));
    setSaveText();
    m_ui->cbWxAccounts->setToolTip(T("微信登录账号"));
    m_ui->cbFilterType->setToolTip(T("微信联系人类型"));
    m_ui->cbFilterDel->setToolTip(T("聊天记录状态"));
    m_ui->cbSortTime->setToolTip(T("微信联系人排序"));
    m_retranslating = false;
    afterRetranslate();
}

void BrowseModel::afterRetranslate()
{
    if (m_controller.shownAccount())
        m_ui->listWxMsg->reloadCurrentPage();
}

void BrowseModel::setSaveText()
{
    m_ui->btnRestoreToPC->setText(padded(inSelectionMode() ? T_NOOP("保存到电脑") : T_NOOP("保存聊天记录"), 2));
}

void BrowseModel::setCallbacks(std::function<void()> enteredCallback, std::function<void()> backCallback)
{
    m_enteredCallback = std::move(enteredCallback);
    m_backCallback = std::move(backCallback);
}

QHBoxLayout *BrowseModel::filterRow() const
{
    return m_ui->filterRow;
}

WxChatInfiniteList *BrowseModel::messageList() const
{
    return m_ui->listWxMsg;
}

void BrowseModel::forEachFriendRow(const std::function<void(QWidget *)> &visit) const
{
    m_ui->listFriends->forEachRow([&visit](WxFdItemWidget &row) { visit(&row); });
}

void BrowseModel::EnterBrowseModal(WxAccountMap *accounts, int reportValue, const QString &reportText)
{
    const auto enterLater = [page = QPointer<BrowseModel>(this), accounts, reportValue, reportText]() mutable {
        if (page)
            page->EnterBrowseModal(accounts, reportValue, reportText);
        else
            freeWxAccountMap(accounts);
    };
    if (deferUntilExportEnded(enterLater) || deferUntilSearchEnded(enterLater))
        return;
    logInfo("enter BrowseModal");
    if (inSelectionMode())
        on_btnCancelSel_clicked();
    m_controller.setAccountMap(accounts);
    // With the filters back at their first entries and no account in the box, their handlers do nothing.
    m_retranslating = true;
    m_ui->cbWxAccounts->clear();
    for (QComboBox *box : {m_ui->cbFilterType, m_ui->cbFilterDel, m_ui->cbSortTime})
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
    fillAccountBox(m_ui->cbWxAccounts, m_controller.accounts(), accountNameMargin);
    m_ui->cbWxAccounts->setCurrentIndex(0);
    m_retranslating = false;
}

WxAccount *BrowseModel::currentAccount() const
{
    return accountOfBox(m_ui->cbWxAccounts);
}

int BrowseModel::stateFilter() const
{
    return m_ui->cbFilterDel->currentIndex() + 1;
}

bool BrowseModel::inSelectionMode() const
{
    return !m_ui->btnCancelSel->isHidden();
}

ChatListFilter BrowseModel::filter() const
{
    return filterOfBoxes(m_ui->cbFilterType, m_ui->cbFilterDel, m_ui->cbSortTime, m_ui->cbShow0Msg->isChecked());
}

void BrowseModel::on_cbWxAccounts_currentIndexChanged(int)
{
    WxAccount *account = currentAccount();
    if (m_retranslating || !account || account == m_controller.shownAccount())
        return;
    if (inSelectionMode())
        on_btnCancelSel_clicked();
    m_ui->listWxMsg->releaseSession();
    applyAccount(account);
    if (!m_controller.selected() && !m_controller.sessions().empty() && m_ui->listFriends->count() > 0) {
        m_ui->listFriends->setCurrentRow(0);
        on_listFriends_itemClicked(m_ui->listFriends->item(0));
    }
}

void BrowseModel::applyAccount(WxAccount *account)
{
    if (!account)
        return;
    if (account->sessions.empty()) {
        // The account counts as shown, so that choosing another one and then this again shows each.
        m_controller.showAccount(account, filter());
        m_ui->listFriends->release();
        m_ui->listWxMsg->releaseSession();
        setPageState(NoChats);
        updatePager();
        return;
    }
    setPageState(ShowingChats);
    if (m_controller.showAccount(account, filter()) || !m_ui->listFriends->fdModel())
        reloadFriendList();
}

void BrowseModel::reloadFriendList()
{
    WxSession *keep = m_controller.selected();
    m_ui->listFriends->highlightedSession = keep;
    m_ui->listFriends->reload(m_controller.sessions(), stateFilter(), keep, inSelectionMode());
    if (inSelectionMode())
        m_ui->listFriends->fdModel()->emitCheckState();
    else
        updateCountLabel();
    if (keep) {
        setItemHighlight(keep, true);
    } else {
        m_ui->listWxMsg->releaseSession();
        updatePager();
    }
}

void BrowseModel::setPageState(int mode)
{
    m_ui->widgetChatMain->setStyleSheet(mode == NoAccount ? borderStyleSheet(m_ui->widgetChatMain, 1, 1, 1, 1)
                                                          : QString());
    m_ui->wdgNoneAcc->setVisible(mode == NoAccount);
    m_ui->splitter->setVisible(mode != NoAccount);
    if (mode != NoAccount) {
        m_ui->listFriends->setVisible(mode == ShowingChats);
        m_ui->wdgNoneFd->setVisible(mode == NoChats);
    }
    m_ui->btnRestoreToPC->setEnabled(mode == ShowingChats);
    for (QComboBox *box : {m_ui->cbFilterType, m_ui->cbFilterDel, m_ui->cbSortTime})
        box->setEnabled(mode == ShowingChats);
}

void BrowseModel::setItemHighlight(WxSession *session, bool on)
{
    if (QListWidgetItem *row = m_ui->listFriends->rowOf(session)) {
        row->setBackground(on ? highlightColour : plainRowColour);
        if (on)
            m_ui->listFriends->setCurrentItem(row);
    }
}

void BrowseModel::on_listFriends_itemClicked(QListWidgetItem *item)
{
    WxSession *session = WxFdItemWidget::sessionOfRow(item);
    if (!session || session == m_controller.selected() || !m_ui->listFriends->isSelectable(item))
        return;
    setItemHighlight(m_controller.selected(), false);
    m_controller.select(session);
    m_ui->listFriends->highlightedSession = session;
    setItemHighlight(session, true);
    showCurrentChat();
}

void BrowseModel::showCurrentChat()
{
    WxSession *session = m_controller.selected();
    if (!session)
        return;
    const bool atEnd = session->msgIndex.cachedPageIndex == INT_MAX;
    m_ui->listWxMsg->loadSession(session, stateFilter());
    if (atEnd)
        m_ui->listWxMsg->verticalScrollBar()->setValue(m_ui->listWxMsg->verticalScrollBar()->maximum());
    else
        m_ui->listWxMsg->scrollToMiddle();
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

void BrowseModel::onPageChanged(int)
{
    updatePager();
}

void BrowseModel::updatePager()
{
    const int pages = m_controller.selected() ? m_ui->listWxMsg->pageCount() : 0;
    if (pages <= 0) {
        disablePager(true);
        return;
    }
    m_currentPage = m_ui->listWxMsg->currentPage();
    m_ui->edtPageNo->clear();
    m_ui->btnGotoPage->setEnabled(true);
    m_ui->btnFirstPage->setEnabled(m_currentPage != 1);
    m_ui->btnPrePage->setEnabled(m_currentPage != 1);
    m_ui->btnNextPage->setEnabled(m_currentPage != pages);
    m_ui->btnLastPage->setEnabled(m_currentPage != pages);
    m_ui->lblChatPage->setText(QString::number(m_currentPage) + QStringLiteral(" /  ") + QString::number(pages) +
                               T("页"));
}

void BrowseModel::disablePager(bool disabled)
{
    for (QPushButton *button : {m_ui->btnFirstPage, m_ui->btnPrePage, m_ui->btnNextPage, m_ui->btnLastPage})
        button->setDisabled(disabled);
    m_ui->btnGotoPage->setDisabled(disabled);
    m_ui->edtPageNo->clear();
    m_ui->lblChatPage->setText(QStringLiteral(" /  ") + T("页"));
}

void BrowseModel::gotoPage(int page)
{
    if (!m_controller.selected())
        return;
    m_ui->listWxMsg->gotoPage(page);
    m_ui->listWxMsg->scrollToMiddle();
    updatePager();
}

void BrowseModel::on_btnFirstPage_clicked()
{
    gotoPage(1);
}

void BrowseModel::on_btnLastPage_clicked()
{
    gotoPage(m_ui->listWxMsg->pageCount());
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
    if (const int page = m_ui->edtPageNo->text().toInt(); page > 0)
        gotoPage(page);
}

void BrowseModel::on_cbShowOriginalMsg_toggled(bool checked)
{
    m_ui->listWxMsg->setShowOriginal(checked);
    m_ui->listWxMsg->reloadCurrentPage();
}

bool BrowseModel::confirmLeaving(const char *question)
{
    return CommnMsgBox::showMsg(T("提示"), T(question), T("确定"), T("取消")) == 1;
}

bool BrowseModel::confirmBackToHome()
{
    return confirmLeaving(T_NOOP("返回首页后，浏览恢复的记录需要再次进行分析。\n\n确定要返回首页吗？"));
}

void BrowseModel::on_btnBack_clicked()
{
    // The page may be destroyed while its question shows.
    const QPointer<BrowseModel> page(this);
    if (!confirmBackToHome() || !page)
        return;
    LeaveModal();
    if (m_backCallback)
        m_backCallback();
}

bool BrowseModel::confirmClose()
{
    const QPointer<BrowseModel> page(this);
    if (!confirmLeaving(T_NOOP("关闭程序后，恢复数据需要再次进行扫描和分析，\n\n您确定要关闭程序吗？")))
        return false;
    // A page destroyed while the question showed has left already.
    if (!page)
        return true;
    LeaveModal();
    return true;
}

bool BrowseModel::deferUntilSearchEnded(std::function<void()> step)
{
    if (!m_searchEntrance->isSearching())
        return false;
    m_searchEntrance->endSearch(std::move(step));
    return true;
}

bool BrowseModel::deferUntilExportEnded(std::function<void()> step)
{
    if (!m_runningExport)
        return false;
    m_runningExport->deferred.push_back(std::move(step));
    return true;
}

void BrowseModel::LeaveModal()
{
    const auto leaveLater = [page = QPointer<BrowseModel>(this)] {
        if (page)
            page->LeaveModal();
    };
    if (deferUntilExportEnded(leaveLater) || deferUntilSearchEnded(leaveLater))
        return;
    logInfo("leave BrowseModal");
    if (inSelectionMode())
        on_btnCancelSel_clicked();
    m_retranslating = true;
    m_ui->cbWxAccounts->clear();
    m_retranslating = false;
    // The lists let go of the conversations before the map that holds them is freed.
    m_controller.reset();
    m_ui->cbShow0Msg->setChecked(false);
    disablePager(true);
}

void BrowseModel::releaseViews()
{
    m_ui->listWxMsg->releaseSession();
    m_ui->listFriends->release();
    m_ui->listFriends->highlightedSession = nullptr;
}

void BrowseModel::setRowCheckBoxesVisible(bool visible)
{
    m_ui->listFriends->forEachRow([visible](WxFdItemWidget &row) { row.setCheckFlag(visible); });
}

void BrowseModel::on_btnRestoreToPC_clicked()
{
    m_ui->listFriends->waitForLoaders();
    if (!m_ui->listFriends->fdModel())
        return;
    if (inSelectionMode())
        exportChecked();
    else
        enterSelectionMode();
}

void BrowseModel::enterSelectionMode()
{
    WxFdModel *model = m_ui->listFriends->fdModel();
    model->setCheckBoxesVisible(true);
    m_ui->btnCancelSel->show();
    m_ui->cbAllFriends->show();
    m_controller.setAllChecked(false);
    if (WxSession *shown = m_controller.selected())
        shown->checked = true;
    m_ui->listFriends->forEachRow([](WxFdItemWidget &row) { row.setChecked(row.session()->checked); });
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
    const QPointer<BrowseModel> page(this);
    const QString folder = FileDialog::existingDirectory(this, T("选择保存聊天记录的目录"));
    // The page may be destroyed while the chooser shows.
    if (folder.isEmpty() || !page)
        return;
    // The export reads the conversations' indexes here: the message list's loaders may not read them meanwhile.
    m_ui->listWxMsg->waitForLoaders();
    auto waiting = std::make_unique<HintWaitModalWin>(100, QColor(QStringLiteral("#666666")));
    // Events run between the chats: the page may be left, given other accounts or destroyed meanwhile. Each waits
    // for the export, which then ends before its next chat and asks nothing more.
    const auto run = m_runningExport = std::make_shared<RunningExport>();
    const auto stopWanted = [run] { return run->pageGone || !run->deferred.empty(); };
    const ChatExportSummary summary = ChatBrowseController::exportSessions(
        m_controller.checkedSessions(), m_controller.shownFilter().state, folder,
        [](int) { QCoreApplication::processEvents(); },
        [stopWanted](const QString &path) { return !stopWanted() && askToContinueAfterCreateFailure(path); },
        stopWanted);
    QCoreApplication::processEvents();
    waiting.reset();
    if (!run->pageGone)
        m_runningExport.reset();
    freeWxAccountMap(run->orphaned);
    for (const std::function<void()> &step : run->deferred)
        step();
    // An export that stopped before its last chat saved not all of them, even where none failed.
    QString message = summary.failed == 0 && !summary.stopped
                          ? T("全部聊天记录保存成功！")
                          : T("%1个会话保存成功，%2个会话保存失败。").arg(summary.succeeded).arg(summary.failed);
    if (summary.notTried > 0)
        message += u'\n' + T("已取消，另有 %1 项数据未恢复。").arg(summary.notTried);
    CommnMsgBox::showMsg(T("提示"), message);
}

void BrowseModel::on_btnCancelSel_clicked()
{
    m_ui->btnCancelSel->hide();
    m_ui->cbAllFriends->hide();
    setSaveText();
    setRowCheckBoxesVisible(false);
    if (WxFdModel *model = m_ui->listFriends->fdModel())
        model->setCheckBoxesVisible(false);
    updateCountLabel();
}

void BrowseModel::on_btnTest_clicked() {}

void BrowseModel::on_cbAllFriends_clicked()
{
    m_ui->listFriends->applyCheckAllBox(m_ui->cbAllFriends);
}

void BrowseModel::onCheckStateChanged(int count, int state)
{
    m_ui->cbAllFriends->setCheckState(WxFdModel::checkBoxState(state));
    m_ui->lblFdCount->setText(T("已选择%1个会话").arg(count));
}

void BrowseModel::updateCountLabel()
{
    if (inSelectionMode())
        m_ui->lblFdCount->setText(T("已选择%1个会话").arg(m_controller.checkedCount()));
    else
        m_ui->lblFdCount->setText(T("共%1个会话").arg(m_controller.sessions().size()));
}
