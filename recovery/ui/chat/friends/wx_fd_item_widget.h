#pragma once

#include "recovery/ui/widgets/infinite_list/infinite_list_item_widget.h"

#include <functional>
#include <memory>

class QCheckBox;
class QColor;
class QFontMetrics;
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
    WxFdItemWidget(const QFontMetrics *metrics, int generation, const WxSession *const *highlighted,
                   const QColor *highlightColour);
    ~WxFdItemWidget() override;

    /// `record` is a WxSession.
    void bindData(QListWidgetItem *item, const void *record) override;
    void resetData() override;

    void setModel(const WxFdModel *model) { m_model = model; }
    /// What the row calls after its export box has changed its conversation's check mark.
    void setCheckCallback(std::function<void()> callback) { m_checkCallback = std::move(callback); }
    void setCheckFlag(bool visible);
    void setChecked(bool checked);
    [[nodiscard]] bool isExportChecked() const;
    void updateName();
    void setGeneration(int generation) { m_generation = generation; }

    [[nodiscard]] WxSession *session() const { return m_session; }
    [[nodiscard]] QListWidgetItem *item() const { return m_item; }
    [[nodiscard]] static WxSession *sessionOfRow(const QListWidgetItem *item);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setInfo(const QString &timeText, int count, bool deleted);
    void setHeadImage();
    void onExportToggled(bool checked);

    const QFontMetrics *m_metrics;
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
