#include "recovery/ui/chat/page/we_chat_dlg.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/chat/friends/wx_fd_item_widget.h"
#include "recovery/ui/chat/friends/wx_frd_list.h"
#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/chat/page/chat_filter_boxes.h"
#include "recovery/ui/chat/page/chat_page_styles.h"
#include "recovery/ui/chat/page/wx_filter_combo_box.h"
#include "recovery/ui/views/export/export_dlg.h"
#include "recovery/ui/views/export/export_runner.h"
#include "recovery/ui/widgets/check_box_style.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_session.h"
#include "ui_we_chat_dlg.h"
#include "uikit/commn_msg_box.h"
#include "uikit/file_dialog.h"
#include "uikit/styles.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>

#include <array>
#include <climits>

namespace {

constexpr std::array typeTexts{T_NOOP("所有类型"), T_NOOP("好友"), T_NOOP("群聊"), T_NOOP("公众号"),
                               T_NOOP("未知联系人")};
constexpr std::array stateTexts{T_NOOP("所有状态"), T_NOOP("仅已删除"), T_NOOP("仅现存")};
constexpr std::array sortTexts{T_NOOP("时间排序"), T_NOOP("名称排序"), T_NOOP("消息数排序")};

const QColor highlightColour(QStringLiteral("#d8edfb"));
const QColor frameColour(232, 232, 232);
const QColor plainRowColour(QStringLiteral("#ffffff"));
constexpr int pageBarWidth = 220;
constexpr int pageBarHeight = 30;
constexpr int pageBarBottom = 40;
/// What a line edit keeps clear on each side of its text, and the frame that the page field shows under the mouse.
constexpr int pageFieldTextMargin = 2;
constexpr int pageFieldHoverBorder = 1;
constexpr int accountNameMargin = 40;
constexpr int accountPopupWidth = 150;
constexpr int comboTextPadding = 25;
constexpr int comboFrame = 6;

/// Makes a box exactly as wide as its current text needs.
void fitComboWidth(QComboBox *box)
{
    // Measured in the box's own font, which its style sheet sets, with room for the frame on both sides of the text.
    box->ensurePolished();
    const int width =
        QFontMetrics(box->font()).horizontalAdvance(box->currentText()) + comboTextPadding + 2 * comboFrame;
    box->setMinimumWidth(width);
    box->setMaximumWidth(width);
}

void fillBox(WxFilterComboBox *box, const char *const *texts, size_t count)
{
    const int index = std::max(box->currentIndex(), 0);
    box->clear();
    for (size_t text = 0; text < count; ++text)
        box->addItem(T(texts[text]));
    box->fitWidth();
    box->setCurrentIndex(index);
    fitComboWidth(box);
}

/// Shows a finished export in a message box, where no export dialog is given.
class MessageBoxReporter : public ChatExportReporter
{
public:
    void begin(int) override {}
    void progress(int) override {}
    void finish(const QString &, int succeeded, int failed, int notTried, const QString &) override
    {
        const QString done = T("%1 项数据恢复成功!").arg(succeeded);
        // An export that lost chats says so with the warning's picture, not the tick of success.
        if (failed != 0)
            CommnMsgBox::showMsg(done, failureText(failed, notTried));
        else
            CommnMsgBox::showSuccessMsg(done, {});
    }
};

} // namespace

WeChatDlg::WeChatDlg(QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::WeChatDlg>()), m_reporter(std::make_unique<MessageBoxReporter>())
{
    setupForm();
    hide();
    setExportEnabled(false);
    m_messages->setPageChangedCallback([this](int page) { onPageChanged(page); });
    m_controller.setReleaseViews([this] { releaseViews(); });
    initUi();
}

WeChatDlg::~WeChatDlg()
{
    releaseViews();
    m_controller.setReleaseViews({});
}

void WeChatDlg::setupForm()
{
    m_ui->setupUi(this);
    m_accounts = m_ui->cbWxAccounts;
    m_type = m_ui->cbFilterType;
    m_state = m_ui->cbFilterDel;
    m_sort = m_ui->cbSortTime;
    m_export = m_ui->btnExport;
    m_allFriends = m_ui->cbAllFriends;
    m_friends = m_ui->listFriends;
    m_messages = m_ui->listWxMsg;
}

void WeChatDlg::onPageChanged(int)
{
    updatePageBar();
}

void WeChatDlg::setupMessageList()
{
    setupChatMessageList(m_messages, {.left = 1}, frameColour, false);
}

void WeChatDlg::initUi()
{
    setupMessageList();
    createPageBar();
    m_friends->setBaseStyleText(borderStyleSheet(m_friends, {}, frameColour));
    m_friends->applyStyleSheet();
    setCheckBoxStyle(m_allFriends, {}, {});
    appendStyleSheet(m_allFriends, QStringLiteral("QCheckBox{ border:1px solid rgb(219, 222, 223); border-left:none; "
                                                  "border-right:none; font: 12px \"Microsoft YaHei\"; "
                                                  "padding-left:20px; }"));
    m_friends->setCheckStateCallback([this](int checked, int state) { updateSelectAll(checked, state); });
    retranslateTexts();
    LanguageManager::instance().addListener(this, [this] {
        retranslateTexts();
        setPageText(true);
    });
}

void WeChatDlg::createPageBar()
{
    m_pageBar = new QWidget(this);
    m_pageBar->setStyleSheet(QStringLiteral("QWidget{ background-color: rgba(0,0,0,60); }"));
    auto *layout = new QHBoxLayout(m_pageBar);
    layout->setContentsMargins(10, 0, 10, 0);
    const auto button = [this, layout](const char *name, const char *picture) {
        auto *pageButton = new QPushButton(m_pageBar);
        pageButton->setObjectName(QString::fromLatin1(name));
        setPageButtonImages(pageButton, QString::fromLatin1(picture));
        pageButton->setMaximumSize(QWIDGETSIZE_MAX, 20);
        layout->addWidget(pageButton);
        return pageButton;
    };
    QPushButton *first = button("btnFirst", "icon_page_First");
    QPushButton *previous = button("btnPre", "icon_page_Previous");
    m_pageField = new QLineEdit(m_pageBar);
    m_pageField->setObjectName(QStringLiteral("edt"));
    m_pageField->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+$")), m_pageField));
    m_pageField->setAlignment(Qt::AlignCenter);
    m_pageField->setStyleSheet(QStringLiteral(
        "QLineEdit{border:none;background:transparent;font: 12px \"Microsoft YaHei\"; color:white;border-radius:4px;}"
        "QLineEdit:hover{border:1px solid white;background:white;font: 12px \"Microsoft YaHei\"; color:black;"
        "border-radius:4px;}"));
    m_pageField->installEventFilter(this);
    layout->addWidget(m_pageField);
    QPushButton *next = button("btnNext", "icon_page_Next");
    QPushButton *last = button("btnLast", "icon_page_Atlast");

    const auto move = [this](const std::function<int()> &target) {
        if (m_listEmpty || !m_controller.selected())
            return;
        if (const int page = target(); page > 0)
            gotoPage(page);
        setPageText(false);
        m_pageField->clearFocus();
    };
    connect(first, &QPushButton::clicked, this, [=, this] { move([this] { return m_currentPage != 1 ? 1 : 0; }); });
    connect(previous, &QPushButton::clicked, this, [=, this] { move([this] { return m_currentPage - 1; }); });
    connect(next, &QPushButton::clicked, this, [=, this] { move([this] { return m_currentPage + 1; }); });
    connect(last, &QPushButton::clicked, this, [=, this] {
        move([this] { return m_currentPage != m_messages->pageCount() ? m_messages->pageCount() : 0; });
    });
    connect(m_pageField, &QLineEdit::editingFinished, this, [this] {
        if (m_listEmpty || !m_controller.selected())
            return;
        const int wanted = m_pageField->text().toInt();
        if (wanted == m_currentPage)
            return;
        const int page = std::clamp(wanted, 1, std::max(m_messages->pageCount(), 1));
        gotoPage(page);
        m_pageField->setText(QString::number(page));
    });
    placePageBar();
    m_pageBar->show();
    m_pageBar->raise();
}

void WeChatDlg::setPageButtonImages(QPushButton *button, const QString &picture)
{
    const QString base = QStringLiteral(":/Res/UI/WeChat/") + picture;
    button->setStyleSheet(
        QStringLiteral("QPushButton{border-image: url(%1_normal.png); background-color: transparent;}"
                       "QPushButton:hover{border-image: url(%1_hover.png); background-color: rgba(0,0,0,100);}"
                       "QPushButton:pressed{border-image: url(%1_click.png); background-color: rgba(0,0,0,150);}")
            .arg(base));
}

void WeChatDlg::placePageBar()
{
    const int listWidth = m_messages->geometry().width();
    const int barWidth = std::max(pageBarWidth, m_pageBar->minimumSizeHint().width());
    m_pageBar->setGeometry(width() - ((listWidth - barWidth) / 2 + barWidth), height() - pageBarBottom, barWidth,
                           pageBarHeight);
    // The bar floats over the list, which keeps the strip under it free so that its last message scrolls clear.
    const int listBottom = m_messages->mapTo(this, QPoint(0, m_messages->height())).y();
    m_messages->keepBottomClear(listBottom - m_pageBar->geometry().top());
}

void WeChatDlg::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePageBar();
}

bool WeChatDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pageField) {
        if (event->type() == QEvent::Enter) {
            m_pageField->setText(QString::number(m_currentPage));
        } else if (event->type() == QEvent::Leave) {
            m_pageField->clearFocus();
            setPageText(true);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WeChatDlg::setPageText(bool wide)
{
    m_pageField->setText(QString::number(m_currentPage) + (wide ? QStringLiteral(" /  ") : QStringLiteral(" / ")) +
                         QString::number(shownPageCount()) + T("页"));
    // A field narrower than its text shows the text's end, which leaves out the page number: the field grows to the
    // text, and the bar past its usual width where it must.
    m_pageField->ensurePolished();
    const int textWidth = m_pageField->fontMetrics().horizontalAdvance(m_pageField->text());
    m_pageField->setMinimumWidth(textWidth + 2 * (pageFieldTextMargin + pageFieldHoverBorder));
    m_pageField->setCursorPosition(0);
    placePageBar();
}

int WeChatDlg::shownPageCount() const
{
    return m_controller.selected() ? std::max(m_messages->pageCount(), 0) : 0;
}

void WeChatDlg::updatePageBar()
{
    // Without a conversation, or with one that the filters leave empty, there is no page to show or to move to.
    const int pages = shownPageCount();
    m_currentPage = pages > 0 ? m_messages->currentPage() : 0;
    for (const char *name : {"btnFirst", "btnPre"})
        m_pageBar->findChild<QPushButton *>(QString::fromLatin1(name))->setEnabled(m_currentPage > 1);
    for (const char *name : {"btnNext", "btnLast"})
        m_pageBar->findChild<QPushButton *>(QString::fromLatin1(name))->setEnabled(m_currentPage < pages);
    setPageText(true);
}

void WeChatDlg::gotoPage(int page)
{
    m_messages->gotoPage(page);
    m_messages->scrollToMiddle();
    // A short last page is shown below the page before it, and the middle of the two lies in that one.
    if (m_messages->currentPage() < page)
        m_messages->verticalScrollBar()->setValue(m_messages->verticalScrollBar()->maximum());
}

void WeChatDlg::retranslateTexts()
{
    m_retranslating = true;
    fillBox(m_type, typeTexts.data(), typeTexts.size());
    fillBox(m_state, stateTexts.data(), stateTexts.size());
    fillBox(m_sort, sortTexts.data(), sortTexts.size());
    // The count stays beside the box in the new language.
    m_allFriends->setText(
        m_controller.chatCounts().empty()
            ? T("全选")
            : T("全选") +
                  QStringLiteral(" (%1/%2)").arg(m_controller.checkedCount()).arg(m_controller.sessions().size()));
    m_accounts->setToolTip(T("微信登录账号"));
    m_type->setToolTip(T("微信联系人类型"));
    m_state->setToolTip(T("聊天记录状态"));
    m_sort->setToolTip(T("微信联系人排序"));
    m_export->setText(T("恢复"));
    m_retranslating = false;
}

bool WeChatDlg::setRecoveryData(std::vector<char> buffer)
{
    if (buffer.empty())
        return false;
    m_controller.setRecoveryData(std::move(buffer));
    m_accountsPending = true;
    for (QComboBox *box : {static_cast<QComboBox *>(m_accounts), static_cast<QComboBox *>(m_type),
                           static_cast<QComboBox *>(m_state), static_cast<QComboBox *>(m_sort)})
        box->setCurrentIndex(0);
    emit loadingFinished(Recovery::WeChat, m_controller.messageTotal());
    return true;
}

void WeChatDlg::loadAccounts()
{
    if (m_accountsPending) {
        m_accountsPending = false;
        m_accounts->clear();
        fillAccountBox(m_accounts, m_controller.accounts(), accountNameMargin);
        m_accounts->setMinPopupWidth(accountPopupWidth);
        m_accounts->fitWidth();
        const int index = std::max(m_accounts->currentIndex(), 0);
        const auto &counts = m_controller.chatCounts();
        m_allFriends->setText(T("全选") + QStringLiteral(" (0/%1)").arg(counts.empty() ? 0 : counts[size_t(index)]));
    }
    show();
}

WxAccount *WeChatDlg::currentAccount() const
{
    return accountOfBox(m_accounts);
}

int WeChatDlg::stateFilter() const
{
    return m_state->currentIndex() + 1;
}

ChatListFilter WeChatDlg::filter() const
{
    return filterOfBoxes(m_type, m_state, m_sort);
}

void WeChatDlg::on_cbWxAccounts_currentIndexChanged(int index)
{
    WxAccount *account = currentAccount();
    if (m_retranslating || !account || account == m_controller.shownAccount())
        return;
    m_switchingAccount = true;
    const auto &counts = m_controller.chatCounts();
    if (index >= 0 && size_t(index) < counts.size()) {
        m_allFriends->setText(T("全选") + QStringLiteral(" 0/%1").arg(counts[size_t(index)]));
        m_allFriends->setCheckState(Qt::Unchecked);
    }
    m_messages->releaseSession();
    applyFilters(account);
    m_controller.setAllChecked(false);
    forEachRowWidget([](WxFdItemWidget &row) { row.setChecked(false); });
    showRowCheckBoxes(true);
    if (!m_controller.selected() && !m_controller.sessions().empty())
        on_listFriends_itemClicked(m_friends->item(0));
    m_switchingAccount = false;
    if (WxFdModel *model = m_friends->fdModel())
        model->emitCheckState();
}

void WeChatDlg::applyFilters(WxAccount *account)
{
    if (!m_controller.showAccount(account, filter()) && m_friends->fdModel())
        return;
    reloadFriendList();
}

void WeChatDlg::reloadFriendList()
{
    WxSession *keep = currentSession();
    m_friends->highlightedSession = keep;
    m_friends->reload(m_controller.sessions(), stateFilter(), keep);
    selectedRow() = m_friends->reselectedItem();
    if (selectedRow())
        setRowHighlighted(selectedRow(), true);
    if (WxFdModel *model = m_friends->fdModel())
        model->emitCheckState();
    if (!keep) {
        m_messages->releaseSession();
        updatePageBar();
    }
}

QListWidgetItem *&WeChatDlg::selectedRow()
{
    return *m_friends->selectedItemSlot();
}

void WeChatDlg::selectRow(QListWidgetItem *item)
{
    if (selectedRow() && selectedRow()->listWidget())
        setRowHighlighted(selectedRow(), false);
    selectedRow() = item;
    m_friends->highlightedSession = WxFdItemWidget::sessionOfRow(item);
    if (item)
        setRowHighlighted(item, true);
}

void WeChatDlg::setRowHighlighted(QListWidgetItem *row, bool on)
{
    row->setBackground(on ? highlightColour : plainRowColour);
}

void WeChatDlg::forEachRowWidget(const std::function<void(WxFdItemWidget &)> &f) const
{
    m_friends->forEachRow(f);
}

void WeChatDlg::showRowCheckBoxes(bool show)
{
    forEachRowWidget([show](WxFdItemWidget &row) { row.setCheckFlag(show); });
}

WxSession *WeChatDlg::currentSession() const
{
    return m_controller.selected();
}

void WeChatDlg::on_listFriends_itemClicked(QListWidgetItem *item)
{
    WxSession *session = WxFdItemWidget::sessionOfRow(item);
    if (!session || session == m_controller.selected())
        return;
    if (m_friends->isSelectable(item)) {
        m_controller.select(session);
        selectRow(item);
        showSelectedSession();
    }
    setPageText(true);
    m_pageField->clearFocus();
}

void WeChatDlg::showSelectedSession()
{
    WxSession *session = currentSession();
    if (!session) {
        if (!m_controller.sessions().empty() && m_friends->count() > 0) {
            on_listFriends_itemClicked(m_friends->rowOf(m_controller.sessions().front()));
        } else {
            m_listEmpty = true;
        }
        return;
    }
    m_listEmpty = false;
    // Read before loading, which pages the conversation anew: a conversation never shown opens at its newest
    // messages, one shown before in the middle of the pages it showed last.
    const bool shownBefore = session->msgIndex.cachedPageIndex != INT_MAX;
    m_messages->loadSession(session, stateFilter());
    if (shownBefore)
        m_messages->scrollToMiddle();
    updatePageBar();
}

void WeChatDlg::on_cbFilterType_currentIndexChanged(int)
{
    if (m_retranslating || !currentAccount())
        return;
    applyFilters(currentAccount());
    showSelectedSession();
    fitComboWidth(m_type);
}

void WeChatDlg::on_cbFilterDel_currentIndexChanged(int index)
{
    on_cbFilterType_currentIndexChanged(index);
    fitComboWidth(m_state);
}

void WeChatDlg::on_cbSortTime_currentIndexChanged(int index)
{
    on_cbFilterType_currentIndexChanged(index);
    fitComboWidth(m_sort);
}

void WeChatDlg::on_cbAllFriends_clicked()
{
    m_friends->applyCheckAllBox(m_allFriends);
}

void WeChatDlg::updateSelectAll(int checked, int state)
{
    if (m_switchingAccount) {
        checked = 0;
        state = 0;
    }
    m_allFriends->setCheckState(WxFdModel::checkBoxState(state));
    setExportEnabled(state != 0);
    if (!m_controller.chatCounts().empty()) {
        m_allFriends->setText(T("全选") + QStringLiteral(" (%1/%2)").arg(checked).arg(m_controller.sessions().size()));
    }
}

void WeChatDlg::setExportEnabled(bool enabled)
{
    const QString from = enabled ? QStringLiteral("8, 149, 239, 255") : QStringLiteral("206, 206, 206, 255");
    const QString to = enabled ? QStringLiteral("103, 164, 254, 255") : QStringLiteral("206, 206, 206, 255");
    const QString rule =
        QStringLiteral("{background-color: qlineargradient(spread:pad, x1:0, y1:0.477, x2:1, y2:0.494273, "
                       "stop:0 rgba(%1), stop:1 rgba(%2));color:rgb(255,255,255);font: 12px \"Microsoft YaHei\";"
                       "border:1px solid rgb(197, 200, 201);border-radius:4px;padding:0px 12px;}")
            .arg(from, to);
    m_export->setStyleSheet(QStringLiteral("#btnExport") + rule + QStringLiteral("#btnExport:hover") + rule +
                            QStringLiteral("#btnExport:pressed") + rule);
    m_export->setEnabled(enabled);
}

void WeChatDlg::setInputEnabled(bool enabled)
{
    for (QWidget *widget : std::initializer_list<QWidget *>{m_accounts, m_type, m_state, m_sort, m_export, m_allFriends,
                                                            m_friends, m_messages, m_pageBar})
        widget->setEnabled(enabled);
}

void WeChatDlg::on_btnExport_clicked()
{
    if (m_controller.exporting())
        return;
    // The export reads the conversations' indexes here: no loader may read them meanwhile.
    m_friends->waitForLoaders();
    m_messages->waitForLoaders();
    trackClick("export-WeChat");
    if (!m_friends->fdModel())
        return;
    const int checked = m_controller.checkedCount();
    if (checked == 0) {
        CommnMsgBox::showMsg(T("请选择要保存的数据"), {}, T("确定"));
        return;
    }
    // From the folder's choice to the result's close the page must not be reset, as the views' exports.
    const ExportRunner::Running running;
    const QString chosen = FileDialog::existingDirectory(this, T("选择保存路径"));
    if (chosen.isEmpty())
        return;
    const QString folder = ChatBrowseController::exportFolderFor(chosen);
    if (folder.isEmpty()) {
        CommnMsgBox::showMsg(T("路径为空或路径名过长,请重新选择保存目录！"), {}, T("确定"));
        return;
    }
    setInputEnabled(false);
    m_reporter->begin(checked);
    const ChatExportSummary summary = m_controller.exportChecked(
        chosen, [this](int done) { m_reporter->progress(done); }, askToContinueAfterCreateFailure);
    setInputEnabled(true);
    if (summary.refused) {
        m_reporter->cancel();
        ExportRunner::refuseFolder();
        return;
    }
    trackExport(summary.failed == 0, QStringLiteral("%1 files fail to save").arg(summary.failed).toStdString(),
                "Deep-WeChat", static_cast<int>(m_controller.sessions().size()), checked);
    // A folder that could not be made is not linked: the chosen one is.
    m_reporter->finish(summary.noFolder ? chosen : folder + u'/' + T("微信"), summary.succeeded, summary.failed,
                       summary.notTried, summary.failed ? summary.failureLog : QString());
}

void WeChatDlg::setExportReporter(std::unique_ptr<ChatExportReporter> reporter)
{
    m_reporter = std::move(reporter);
}

void WeChatDlg::releaseViews()
{
    m_messages->releaseSession();
    m_friends->release();
    m_friends->highlightedSession = nullptr;
    selectedRow() = nullptr;
}

void WeChatDlg::reset()
{
    m_controller.reset();
    m_accounts->clear();
    m_accountsPending = true;
    m_listEmpty = true;
}

void WeChatDlg::refreshLists()
{
    if (m_friends->count() == 0)
        return;
    m_messages->reloadCurrentPage();
    m_friends->refreshItems();
}
