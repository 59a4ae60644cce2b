#pragma once

#include "recovery/ui/chat/browse/chat_browse_controller.h"

#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QListWidgetItem;
class QSearchEntrance;
class WxChatInfiniteList;
namespace Ui {
class BrowseModel;
}

/// A page for browsing the chat accounts of one scan result: an account box, the account's conversations under
/// three filters, the messages of the chosen conversation page by page, and the export of checked conversations to
/// text files. The page owns the account map it is given until it is left.
class BrowseModel : public QWidget
{
    Q_OBJECT

public:
    explicit BrowseModel(QWidget *parent = nullptr);
    ~BrowseModel() override;

    /// `enteredCallback` runs once a result is shown, `backCallback` after the back button has left the page. Either
    /// may be empty.
    void setCallbacks(std::function<void()> enteredCallback, std::function<void()> backCallback);

    /// Shows a scan result, taking the map, which may be null; a map still held is freed first. The number and the
    /// text only go into the usage report.
    void EnterBrowseModal(WxAccountMap *accounts, int reportValue, const QString &reportText);
    /// Frees the account map and empties the page. A search of the page is ended first, and the map freed once it has
    /// returned; a page that is to go is then deleted with `deleteLater`.
    void LeaveModal();
    /// Asks whether to close the program; leaves the page when the user agrees.
    [[nodiscard]] bool confirmClose();

    /// The account of the account box's current entry; null while the box is empty.
    [[nodiscard]] WxAccount *currentAccount() const;
    /// 1 all messages, 2 deleted only, 3 existing only.
    [[nodiscard]] int stateFilter() const;
    /// The export check boxes are shown and the save button exports.
    [[nodiscard]] bool inSelectionMode() const;
    [[nodiscard]] WxSession *selectedSession() const { return m_controller.selected(); }
    /// The row of the account box where a search box belongs.
    [[nodiscard]] QHBoxLayout *filterRow() const;
    /// The message list, whose loaders read the shown conversation's index.
    [[nodiscard]] WxChatInfiniteList *messageList() const;
    /// Visits the row widget of every listed conversation.
    void forEachFriendRow(const std::function<void(QWidget *)> &visit) const;

    /// The contact type, the state filter and the sort order that the conversation list was last built with.
    [[nodiscard]] int shownTypeIndex() const { return m_controller.shownFilter().typeBit; }
    [[nodiscard]] int shownState() const { return m_controller.shownFilter().state; }
    [[nodiscard]] int shownSortIndex() const { return m_controller.shownFilter().sort; }

private slots:
    void on_btnBack_clicked();
    void on_cbWxAccounts_currentIndexChanged(int index);
    void on_cbFilterType_currentIndexChanged(int index);
    void on_cbFilterDel_currentIndexChanged(int index);
    void on_cbSortTime_currentIndexChanged(int index);
    void on_cbShow0Msg_toggled(bool checked);
    void on_listFriends_itemClicked(QListWidgetItem *item);
    void on_btnFirstPage_clicked();
    void on_btnLastPage_clicked();
    void on_btnPrePage_clicked();
    void on_btnNextPage_clicked();
    void on_btnGotoPage_clicked();
    void on_cbShowOriginalMsg_toggled(bool checked);
    void on_btnRestoreToPC_clicked();
    void on_btnCancelSel_clicked();
    void on_cbAllFriends_clicked();
    void on_btnTest_clicked();

private:
    void setupForm();
    void initStyles();
    void retranslate();
    /// Shows the rows of the current message page again, so that their texts follow the language.
    void afterRetranslate();
    void fillAccounts();
    void applyAccount(WxAccount *account);
    void reloadFriendList();
    void setPageState(int mode);
    /// Gives the conversation's row the highlighted or the plain background.
    void setItemHighlight(WxSession *session, bool on);
    void showCurrentChat();
    void onPageChanged(int page);
    void updatePager();
    void disablePager(bool disabled);
    void gotoPage(int page);
    /// The page before (-1) or after (1) the one shown; a click while one is under way does nothing.
    void stepPage(int step);
    void enterSelectionMode();
    void exportChecked();
    void setRowCheckBoxesVisible(bool visible);
    void onCheckStateChanged(int count, int state);
    void updateCountLabel();
    void setSaveText();
    [[nodiscard]] bool confirmLeaving(const char *question);
    [[nodiscard]] bool confirmBackToHome();
    [[nodiscard]] ChatListFilter filter() const;
    void releaseViews();

    /// Defers `step` until a search of the page has returned, ending the search; false when none runs.
    bool deferUntilSearchEnded(std::function<void()> step);
    struct RunningExport;
    /// Defers `step` until an export of the page has returned, which then ends before its next chat; false when none
    /// runs.
    bool deferUntilExportEnded(std::function<void()> step);

    std::unique_ptr<Ui::BrowseModel> m_ui;
    QSearchEntrance *m_searchEntrance = nullptr;
    ChatBrowseController m_controller;
    std::shared_ptr<RunningExport> m_runningExport;
    std::function<void()> m_enteredCallback;
    std::function<void()> m_backCallback;
    int m_currentPage = 0;
    bool m_retranslating = false;
    bool m_paging = false;
};
