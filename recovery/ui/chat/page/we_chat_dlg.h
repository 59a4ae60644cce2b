#pragma once

#include "recovery/backup/recovery_category.h"
#include "recovery/ui/chat/browse/chat_browse_controller.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidgetItem;
class QPushButton;
class WxChatInfiniteList;
class WxFilterComboBox;
class WxFdItemWidget;
class WxFrdList;
class WxSession;

namespace Ui {
class WeChatDlg;
} // namespace Ui

/// How an export shows its progress and its outcome; the main window gives the export dialog.
class ChatExportReporter
{
public:
    virtual ~ChatExportReporter() = default;
    virtual void begin(int total) = 0;
    virtual void progress(int done) = 0;
    /// `notTried` counts the chats that the user's stop after a failure left unwritten.
    virtual void finish(const QString &folder, int succeeded, int failed, int notTried, const QString &failureLog) = 0;
    /// The export wrote nothing and has no result to show.
    virtual void cancel() {}
};

/// The chat browser: the accounts of a scan result, the conversations of one account, and the messages of one
/// conversation page by page, with the export of checked conversations as text.
class WeChatDlg : public QWidget
{
    Q_OBJECT

public:
    explicit WeChatDlg(QWidget *parent = nullptr);
    ~WeChatDlg() override;

    /// Takes a scan-result buffer; false only for none. Answers `loadingFinished` before it returns.
    bool setRecoveryData(std::vector<char> buffer);
    /// Fills the account box once per result and shows the page.
    void loadAccounts();
    /// Drops the result, after everything that shows it.
    void reset();
    void refreshLists();

    [[nodiscard]] bool dataReady() const { return m_controller.dataReady(); }
    [[nodiscard]] int messageTotal() const { return m_controller.messageTotal(); }
    [[nodiscard]] bool exporting() const { return m_controller.exporting(); }
    [[nodiscard]] const ChatBrowseController &controller() const { return m_controller; }

    void setExportReporter(std::unique_ptr<ChatExportReporter> reporter);

signals:
    void loadingFinished(Recovery category, int count);

private slots:
    void on_btnExport_clicked();
    void on_cbAllFriends_clicked();
    void on_listFriends_itemClicked(QListWidgetItem *item);
    void on_cbWxAccounts_currentIndexChanged(int index);
    void on_cbFilterType_currentIndexChanged(int index);
    void on_cbFilterDel_currentIndexChanged(int index);
    void on_cbSortTime_currentIndexChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupForm();
    void initUi();
    void setupMessageList();
    void createPageBar();
    static void setPageButtonImages(QPushButton *button, const QString &picture);
    /// The page shown in the message list changed while it scrolled.
    void onPageChanged(int page);
    void placePageBar();
    void retranslateTexts();
    void applyFilters(WxAccount *account);
    void reloadFriendList();
    void showSelectedSession();
    void selectRow(QListWidgetItem *item);
    /// The row of the chosen conversation, kept in the list's slot for it.
    [[nodiscard]] QListWidgetItem *&selectedRow();
    void setRowHighlighted(QListWidgetItem *row, bool on);
    void forEachRowWidget(const std::function<void(WxFdItemWidget &)> &f) const;
    void showRowCheckBoxes(bool show);
    /// The conversation whose messages the message list shows; null when none is selected.
    [[nodiscard]] WxSession *currentSession() const;
    void updateSelectAll(int checked, int state);
    void setExportEnabled(bool enabled);
    /// The pages of the conversation shown; 0 without one.
    [[nodiscard]] int shownPageCount() const;
    void updatePageBar();
    void gotoPage(int page);
    void setPageText(bool wide);
    void releaseViews();
    void setInputEnabled(bool enabled);
    [[nodiscard]] WxAccount *currentAccount() const;
    [[nodiscard]] int stateFilter() const;
    [[nodiscard]] ChatListFilter filter() const;

    std::unique_ptr<Ui::WeChatDlg> m_ui;
    ChatBrowseController m_controller;
    std::unique_ptr<ChatExportReporter> m_reporter;
    WxFilterComboBox *m_accounts = nullptr;
    WxFilterComboBox *m_type = nullptr;
    WxFilterComboBox *m_state = nullptr;
    WxFilterComboBox *m_sort = nullptr;
    QPushButton *m_export = nullptr;
    QCheckBox *m_allFriends = nullptr;
    WxFrdList *m_friends = nullptr;
    WxChatInfiniteList *m_messages = nullptr;
    QWidget *m_pageBar = nullptr;
    QLineEdit *m_pageField = nullptr;
    int m_currentPage = 0;
    bool m_retranslating = false;
    bool m_accountsPending = true;
    bool m_listEmpty = false;
    bool m_switchingAccount = false;
};
