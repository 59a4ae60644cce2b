#pragma once

#include "recovery/ui/chat/export/chat_text_export.h"
#include "recovery/ui/widgets/infinite_list/infinite_list_item_widget.h"

#include <functional>
#include <memory>

class QCheckBox;
class QColor;
class QLabel;
class WxFdModel;
class WxSession;

namespace Ui {
class WxFdItemUi;
} // namespace Ui

/// One row of the conversation list: export check box, head picture, name, message count and last date.
class WxFdItemWidget : public InfiniteListItemWidget
{
    Q_OBJECT

public:
    /// The role under which a row's item keeps its conversation.
    static constexpr int sessionRole = Qt::UserRole + 1;

    /// `highlighted` and `highlightColour` belong to the list and say which row stands out, and how.
    WxFdItemWidget(int generation, const WxSession *const *highlighted, const QColor *highlightColour);
    ~WxFdItemWidget() override;

    /// `record` is a WxSession.
    void bindData(QListWidgetItem *item, const void *record) override;
    void resetData() override;

    void setModel(const WxFdModel *model) { m_model = model; }
    /// What the row calls once the user has changed its conversation's export check mark.
    void setCheckCallback(std::function<void()> callback) { m_checkCallback = std::move(callback); }
    void setCheckFlag(bool visible);
    void setChecked(bool checked);
    [[nodiscard]] bool isExportChecked() const;
    void updateName();
    void setGeneration(int generation) { m_generation = generation; }

    [[nodiscard]] WxSession *session() const { return m_session; }
    [[nodiscard]] QListWidgetItem *item() const { return m_item; }
    [[nodiscard]] static WxSession *sessionOfRow(const QListWidgetItem *item);

    /// A row's conversation written as a text file, the file's name and the sender column: the text export's.
    [[nodiscard]] static ChatExportResult exportSessionToTxt(WxSession *session, const QString &folder, int filter,
                                                             const ChatTextExport::AskToContinue &askToContinue)
    {
        return ChatTextExport::exportSessionToTxt(session, folder, filter, askToContinue);
    }
    [[nodiscard]] static QString txtFileName(const QString &displayName)
    {
        return ChatTextExport::txtFileName(displayName);
    }
    [[nodiscard]] static QString senderName(const WxChatMsg &message, WxSession &session)
    {
        return ChatTextExport::senderName(message, session);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setInfo(const QString &timeText, int count, bool deleted);
    void setHeadImage();
    void onExportToggled(bool checked);

    const WxSession *const *m_highlighted;
    const QColor *m_highlightColour;
    const WxFdModel *m_model = nullptr;
    std::function<void()> m_checkCallback;
    QListWidgetItem *m_item = nullptr;
    WxSession *m_session = nullptr;
    int m_generation = 0;
    std::unique_ptr<Ui::WxFdItemUi> m_ui;
    QCheckBox *m_export = nullptr;
    QLabel *m_head = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_date = nullptr;
};
