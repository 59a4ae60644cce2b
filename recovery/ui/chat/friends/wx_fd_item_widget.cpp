#include "recovery/ui/chat/friends/wx_fd_item_widget.h"

#include "recovery/ui/chat/friends/wx_fd_model.h"
#include "recovery/ui/widgets/check_box_style.h"
#include "recovery/wechat/images/async_data_ctx.h"
#include "recovery/wechat/records/wx_session.h"
#include "ui_wx_fd_item_ui.h"
#include "uikit/elided_label.h"

#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QListWidgetItem>
#include <QPointer>

namespace {

const QString deletedColour = QStringLiteral("color:#fe815b;");
const QString nameColour = QStringLiteral("color:rgb(89,89,89);");
const QString detailColour = QStringLiteral("color:rgb(161,161,161);");

/// The time of a conversation's last message under the filter; 0 when it has none.
std::int64_t lastTime(const WxMsgIndex &index, int filter)
{
    switch (filter) {
    case WxMsgExistingOnly: return index.lastLiveTime;
    case WxMsgDeletedOnly: return index.lastDeletedTime;
    default: return std::max(index.lastLiveTime, index.lastDeletedTime);
    }
}

} // namespace

WxFdItemWidget::WxFdItemWidget(int generation, const WxSession *const *highlighted, const QColor *highlightColour)
    : m_highlighted(highlighted),
      m_highlightColour(highlightColour),
      m_generation(generation),
      m_ui(std::make_unique<Ui::WxFdItemUi>())
{
    m_ui->setupUi(this);
    m_export = m_ui->cbExport;
    m_head = m_ui->lblHead;
    m_name = m_ui->lblFriend;
    m_count = m_ui->lblCount;
    m_date = m_ui->lblDate;
    m_name->installEventFilter(this);
    setCheckBoxStyle(m_export, {}, {});
    m_export->hide();
    connect(m_export, &QCheckBox::toggled, this, &WxFdItemWidget::onExportToggled);
}

WxFdItemWidget::~WxFdItemWidget() = default;

WxSession *WxFdItemWidget::sessionOfRow(const QListWidgetItem *item)
{
    return item ? reinterpret_cast<WxSession *>(item->data(sessionRole).value<quintptr>()) : nullptr;
}

void WxFdItemWidget::bindData(QListWidgetItem *item, const void *record)
{
    m_item = item;
    m_session = static_cast<WxSession *>(const_cast<void *>(record));
    item->setData(sessionRole, QVariant::fromValue(reinterpret_cast<quintptr>(m_session)));
    updateName();
    setHeadImage();
    if (m_model) {
        setCheckFlag(m_model->checkBoxesVisible());
        if (isExportChecked() != m_session->checked)
            setChecked(m_session->checked);
        const WxMsgIndex &index = m_session->msgIndex;
        const int filter = m_model->stateFilter();
        const std::int64_t time = lastTime(index, filter);
        setInfo(time == 0 ? QString() : QDateTime::fromSecsSinceEpoch(time).toString(QStringLiteral("yyyy-MM-dd")),
                index.count(filter), m_session->contact.has(WxContactFlag::Deleted) || index.hasDeleted());
    }
    item->setBackground(*m_highlighted == m_session ? *m_highlightColour : QColor(QStringLiteral("#ffffff")));
    item->setSizeHint(QSize(10, sizeHint().height()));
}

void WxFdItemWidget::resetData()
{
    m_head->clear();
    m_name->clear();
    m_date->clear();
    m_count->clear();
    m_export->hide();
    m_head->setToolTip({});
    m_name->setToolTip({});
    if (m_item)
        m_item->setBackground(QColor(QStringLiteral("#ffffff")));
    m_item = nullptr;
    m_session = nullptr;
}

void WxFdItemWidget::setCheckFlag(bool visible)
{
    m_export->setVisible(visible);
}

void WxFdItemWidget::setChecked(bool checked)
{
    m_export->setChecked(checked);
}

bool WxFdItemWidget::isExportChecked() const
{
    return m_export->isChecked();
}

void WxFdItemWidget::onExportToggled(bool checked)
{
    if (!m_session || m_session->checked == checked)
        return;
    m_session->checked = checked;
    if (m_checkCallback)
        m_checkCallback();
}

void WxFdItemWidget::updateName()
{
    if (!m_session)
        return;
    WxContact &contact = m_session->contact;
    const QString name = contact.displayName();
    // Cut in the middle: names made up for unknown contacts differ only in their trailing number.
    const QString shown = elidedText(m_name->fontMetrics(), name, Qt::ElideMiddle, m_name->contentsRect().width());
    m_name->setText(shown);
    // A name cut short is read whole in the tool tip, before the details unless they hold it.
    QString info = contact.infoText();
    if (shown != name && !info.contains(name))
        info = name + QLatin1Char('\n') + info;
    const QString tip = plainToolTip(info);
    m_head->setToolTip(tip);
    m_name->setToolTip(tip);
}

void WxFdItemWidget::setInfo(const QString &dateText, int count, bool deleted)
{
    if (!dateText.isEmpty())
        m_date->setText(dateText);
    m_count->setText(QString::number(count));
    m_name->setStyleSheet(deleted ? deletedColour : nameColour);
    const QString details = QStringLiteral("font:11px \"Microsoft YaHei\";") + (deleted ? deletedColour : detailColour);
    m_count->setStyleSheet(details);
    m_date->setStyleSheet(deleted ? deletedColour : detailColour);
}

void WxFdItemWidget::setHeadImage()
{
    WxSession *session = m_session;
    AsyncDataCtx *context = newAsyncDataCtx(headImageOwner(), 0);
    AsyncDataCtx::addCallback(
        context, [row = QPointer<WxFdItemWidget>(this), session, generation = m_generation](AsyncDataCtx *finished) {
            // A row that shows another conversation by now keeps its picture.
            if (row && row->m_session == session && row->m_generation == generation) {
                row->m_head->setPixmap(session->contact.headImageAsync(nullptr));
                row->update();
            }
            freeAsyncDataCtx(finished);
        });
    m_head->setPixmap(session->contact.headImageAsync(context));
    if (!context->pending)
        freeAsyncDataCtx(context);
}

bool WxFdItemWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The name is cut to the room its label has, which changes with the row and with the check box.
    if (watched == m_name && event->type() == QEvent::Resize)
        updateName();
    return InfiniteListItemWidget::eventFilter(watched, event);
}
