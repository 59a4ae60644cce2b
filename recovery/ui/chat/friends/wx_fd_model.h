#pragma once

#include "recovery/ui/chat/browse/chat_browse_controller.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_contexts.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_model_base.h"

#include <functional>
#include <vector>

class WxAccount;
class WxFdItemWidget;
class WxSession;

/// One delivery of the conversation list: 12 conversations.
struct FdModelContext : ModelRetContextBase {
    std::vector<WxSession *> sessions;
};

/// The conversations a browse controller lists, 12 to a delivery.
class WxFdModel : public InfiniteListModelBase
{
public:
    /// Told the number of checked conversations and 0 none, 1 some, 2 all.
    using CheckStateCallback = std::function<void(int checked, int state)>;

    WxFdModel(std::vector<WxSession *> sessions, int stateFilter, CheckStateCallback callback);

    /// A reported state as the select-all box shows it.
    [[nodiscard]] static Qt::CheckState checkBoxState(int state);

    [[nodiscard]] int rowCount() const override;
    [[nodiscard]] ModelRetContextBase *newRetContext() override { return new FdModelContext; }
    void freeRetContext(ModelRetContextBase *mctx) override { delete mctx; }
    void loadBlock(ViewOpContextBase *op) override;
    void bindItem(QListWidgetItem *item, InfiniteListItemWidget *widget, int index, ModelRetContextBase *mctx) override;

    /// The page of 48 that holds the conversation; 1 when it is not listed.
    [[nodiscard]] int pageOfSession(const WxSession *session) const;
    /// Lists the account's conversations under the filter, sorted, with the rows' check boxes shown or hidden.
    void setFilter(WxAccount *account, int typeBit, int stateFilter, int sortKey, bool showEmpty,
                   bool checkBoxesVisible);
    /// Lists the conversations again under the filter last set.
    void rebuild();
    /// Whether `a` comes before `b` in the list's order; false for two that compare equal.
    [[nodiscard]] bool lessThan(WxSession *a, WxSession *b) const;
    [[nodiscard]] bool showEmptyFlag() const { return m_filter.showEmpty; }
    [[nodiscard]] int stateFilter() const { return m_filter.state; }
    [[nodiscard]] int sessionCount() const { return static_cast<int>(m_sessions.size()); }
    void emitCheckState() const;
    void setAllChecked(bool checked);
    /// Rows bound from now on show their export check box, or hide it.
    [[nodiscard]] bool checkBoxesVisible() const { return m_checkBoxesVisible; }
    void setCheckBoxesVisible(bool visible) { m_checkBoxesVisible = visible; }
    [[nodiscard]] bool *checkBoxFlag() { return &m_checkBoxesVisible; }

private:
    /// Binds a row to a conversation, with this model's state filter and check boxes.
    void fillItemWidget(QListWidgetItem *item, WxFdItemWidget &row, WxSession *session) const;

    std::vector<WxSession *> m_sessions;
    WxAccount *m_account = nullptr;
    ChatListFilter m_filter;
    CheckStateCallback m_callback;
    bool m_checkBoxesVisible = true;
};
