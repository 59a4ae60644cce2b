#pragma once

#include "recovery/ui/chat/friends/wx_fd_model.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_base.h"

#include <QColor>

class QCheckBox;
class WxAccount;
class WxSession;

/// The conversations of one chat account, one row each, 48 loaded at a time.
class WxFrdList : public InfiniteListBase
{
    Q_OBJECT

public:
    explicit WxFrdList(QWidget *parent = nullptr);
    ~WxFrdList() override;

    /// Shows the conversations, on the page that holds `keep`, and returns its row when it is loaded.
    QListWidgetItem *reload(std::vector<WxSession *> sessions, int stateFilter, const WxSession *keep,
                            bool checkBoxes = true);
    /// Replaces the model by one that lists the account's conversations under the filter, with no rows shown yet.
    void setFilter(WxAccount *account, int typeBit, int stateFilter, int sortKey, bool showEmpty, bool checkBoxes);
    /// The row that the last reload found for the conversation it kept; null when that is not loaded.
    [[nodiscard]] QListWidgetItem *reselectedItem() const { return m_reselected; }
    /// Where the page keeps the row of its chosen conversation; the list itself never changes it.
    [[nodiscard]] QListWidgetItem **selectedItemSlot() { return &m_selectedItem; }
    /// Shows nothing, before the account data goes; head pictures still under way then change nothing.
    void release();
    void refreshItems();
    void applyStyleSheet();
    [[nodiscard]] bool isSelectable(QListWidgetItem *item) const;
    /// The row that shows the conversation, when it is loaded.
    [[nodiscard]] QListWidgetItem *rowOf(const WxSession *session) const;
    [[nodiscard]] WxFdModel *fdModel() const { return static_cast<WxFdModel *>(model()); }
    /// After a click on the box that checks every conversation: one now partly or fully checked checks them all,
    /// one now unchecked none. Rows not loaded yet follow when they are bound.
    void applyCheckAllBox(QCheckBox *box);
    /// Applies `f` to every row widget that shows a conversation.
    void forEachRow(const std::function<void(class WxFdItemWidget &)> &f) const;

    /// Rules put in front of the list's own style sheet.
    void setBaseStyleText(const QString &text) { baseStyleSheet = text; }
    /// What every model the list makes from now on calls with its check state.
    void setCheckStateCallback(WxFdModel::CheckStateCallback callback) { checkStateCallback = std::move(callback); }

    QString baseStyleSheet;
    /// The conversation whose row is highlighted, wherever it is bound.
    const WxSession *highlightedSession = nullptr;
    QColor highlightColour{QStringLiteral("#d8edfb")};
    WxFdModel::CheckStateCallback checkStateCallback;

protected:
    bool event(QEvent *event) override;
    InfiniteListItemWidget *createItemWidget() override;

private:
    /// Names and tool tips follow the language, while the list shows.
    void onLanguageChanged();

    bool m_reloading = false;
    QListWidgetItem *m_reselected = nullptr;
    QListWidgetItem *m_selectedItem = nullptr;
    int m_generation = 0;
};
