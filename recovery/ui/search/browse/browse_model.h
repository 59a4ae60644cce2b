#pragma once

#include "recovery/ui/chat/browse/chat_browse_controller.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidgetItem;
class QPushButton;
class QSplitter;
class WxChatInfiniteList;
class WxFrdList;
class WxNoneAccount;
class WxNoneFriend;

/// A page for browsing the chat accounts of one scan result: an account box, the account's conversations under
/// three filters, the messages of the chosen conversation page by page, and the export of checked conversations to
/// text files. The page owns the account map it is given until it is left.
class BrowseModel : public QWidget
{
    Q_OBJECT

public:
    explicit BrowseModel(QWidget *parent = nullptr);
    ~BrowseModel() override;

    /// `entered` runs once a result is shown, `back` after the back button has left the page. Either may be empty.
    void setCallbacks(std::function<void()> entered, std::function<void()> back);

    /// Shows a scan result, taking the map, which may be null; a map still held is freed first. The number and the
    /// text only go into the usage report.
    void EnterBrowseModal(WxAccountMap *accounts, int reportValue, const QString &reportText);
    /// Frees the account map and empties the page.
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
    [[nodiscard]] QHBoxLayout *filterRow() const { return m_filterRow; }
    /// The message list, whose loaders read the shown conversation's index.
    [[nodiscard]] WxChatInfiniteList *messageList() const { return m_messages; }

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
    QWidget *createTop();
    QWidget *createFriendColumn();
    QWidget *createMessageColumn();
    QWidget *createBottom();
    void initStyles();
    void retranslate();
    void fillAccounts();
    void applyAccount(WxAccount *account);
    void reloadFriendList();
    void setPageState(int mode);
    void highlight(WxSession *session, bool on);
    void showCurrentChat();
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
    [[nodiscard]] ChatListFilter filter() const;
    void releaseViews();

    ChatBrowseController m_controller;
    std::function<void()> m_enteredCallback;
    std::function<void()> m_backCallback;
    QHBoxLayout *m_filterRow = nullptr;
    QLabel *m_title = nullptr;
    QComboBox *m_accounts = nullptr;
    QComboBox *m_type = nullptr;
    QComboBox *m_state = nullptr;
    QComboBox *m_sort = nullptr;
    QWidget *m_main = nullptr;
    WxNoneAccount *m_noneAccount = nullptr;
    QSplitter *m_splitter = nullptr;
    QWidget *m_noneFriendBox = nullptr;
    WxNoneFriend *m_noneFriend = nullptr;
    WxFrdList *m_friends = nullptr;
    QCheckBox *m_showEmpty = nullptr;
    QCheckBox *m_allFriends = nullptr;
    QLabel *m_count = nullptr;
    WxChatInfiniteList *m_messages = nullptr;
    std::vector<QPushButton *> m_pageButtons;
    QLabel *m_pageLabel = nullptr;
    QLineEdit *m_pageField = nullptr;
    QPushButton *m_goto = nullptr;
    QCheckBox *m_showOriginal = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    int m_currentPage = 0;
    bool m_retranslating = false;
    bool m_paging = false;
};
