#pragma once

#include "recovery/ui/widgets/infinite_list/infinite_list_contexts.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_model_base.h"
#include "recovery/wechat/records/wx_chat_msg.h"

#include <QString>

#include <cstdint>
#include <vector>

class WxMsgIndex;

/// One delivery of the message list: the messages of 12, with the time separators between them.
struct ChatModelContext : ModelRetContextBase {
    std::vector<WxChatMsg> entries;
};

/// The messages of one conversation under a state filter, 12 at a time from its index, with a time separator
/// wherever two neighbours lie 61 seconds or more apart.
class WxChatModel : public InfiniteListModelBase
{
public:
    /// Separators stand between messages at least this far apart.
    static constexpr std::int64_t separatorGap = 61;

    WxChatModel();

    void setSession(WxMsgIndex *index, int filter);
    /// Forgets the window and the separator clocks, and counts the conversation's messages again.
    void resetPaging();

    /// Pages of 48 messages, as the page bar counts them.
    [[nodiscard]] int rowCount() const override;
    [[nodiscard]] ModelRetContextBase *newRetContext() override { return new ChatModelContext; }
    void freeRetContext(ModelRetContextBase *mctx) override { delete mctx; }
    void loadBlock(ViewOpContextBase *op) override;
    void bindItem(QListWidgetItem *item, InfiniteListItemWidget *widget, int index, ModelRetContextBase *mctx) override;

    [[nodiscard]] const QString &timeFormat() const { return m_timeFormat; }
    /// The times of the messages last appended at the top and at the bottom of the list; 0 before the first.
    [[nodiscard]] std::int64_t topTime() const { return m_topTime; }
    [[nodiscard]] std::int64_t bottomTime() const { return m_bottomTime; }

private:
    void appendEntry(ChatModelContext &context, bool backward, const std::vector<WxChatMsg> &page, int position);
    void appendSeparator(ChatModelContext &context, std::int64_t time) const;

    WxMsgIndex *m_index = nullptr;
    int m_filter = 1;
    std::int64_t m_topTime = 0;
    std::int64_t m_bottomTime = 0;
    QString m_timeFormat;
};
