#include "recovery/ui/views/recovery_list_view.h"

#include "common/texts.h"
#include "recovery/backup/sqlite3_base.h"
#include "recovery/ui/widgets/check_box_style.h"
#include "recovery/ui/widgets/suspended_scroll_bar_list_widget.h"
#include "uikit/elided_label.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidgetItem>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr QSize rowSize(197, 40);
constexpr int rowTitleWidth = 60;
const QString rowWidgetName = QStringLiteral("itemWdg");

/// Every row of the list is one size, whatever its item says: a list whose rows are of one size asks its last row
/// for their size, which rows added at once do not know yet.
class RowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return rowSize; }
};

} // namespace

RecoveryListView::RecoveryListView(QWidget *parent) : RecoveryWdgBase(parent)
{
    listMode = true;
}

void RecoveryListView::buildForm(const QString &listName)
{
    resize(800, 668);
    setMinimumSize(780, 668);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->addLayout(buildTopBar(this));
    layout->addSpacing(10);
    auto *box = new QCheckBox(this);
    box->setObjectName(QStringLiteral("ckSeleAll"));
    box->setMinimumHeight(40);
    box->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(box);
    auto *body = new QHBoxLayout;
    body->setObjectName(QStringLiteral("horizontalLayout_2"));
    body->setSpacing(0);
    auto *built = new SuspendedScrollBar_ListWidget(this);
    built->setObjectName(listName);
    built->setFocusPolicy(Qt::NoFocus);
    body->addWidget(built);
    layout->addLayout(body, 1);
}

void RecoveryListView::takeForm(bool fromUi, const QString &listName, int listWidth)
{
    if (fromUi)
        takeTopBar();
    selectAllBox = findChild<QCheckBox *>(QStringLiteral("ckSeleAll"));
    applyStyles();
    m_body = findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout_2"));
    list = findChild<SuspendedScrollBar_ListWidget *>(listName);
    list->setMaximumWidth(listWidth);
    list->setStyleSheet(QStringLiteral(
        "QListWidget{border:none; background:transparent; outline:none;}"
        "QListWidget::item:hover{background:rgb(216, 237, 251);}QListWidget::item:selected{background:rgb(208, "
        "228, 241);}"));
    listWidget = list;
    // Every row is as high as the others: the list places them without asking each.
    list->setUniformItemSizes(true);
    list->setItemDelegate(new RowDelegate(list));
    rowPitch = rowSize.height();

    connect(list, &SuspendedScrollBar_ListWidget::pressedItem, this, &RecoveryListView::onLstClicked);
    connect(list, &QListWidget::itemClicked, this, &RecoveryListView::onLstClicked);
    connect(list, &SuspendedScrollBar_ListWidget::toBottom, this, &RecoveryWdgBase::onScrollBarToBottom);
    connect(selectAllBox, &QCheckBox::clicked, this, &RecoveryWdgBase::onCkBoxClicked);
}

void RecoveryListView::applyStyles()
{
    setCheckBoxStyle(selectAllBox, {}, {});
    selectAllBox->setStyleSheet(selectAllBox->styleSheet() +
                                QStringLiteral("#ckSeleAll{ border:1px solid rgb(219, 222, 223); border-left:none; "
                                               "border-right:none; font: 12px \"Microsoft YaHei\"; "
                                               "padding-left:20px; }"));
}

RecoveryListView::~RecoveryListView()
{
    clearing = true;
    if (list)
        clearItems();
}

void RecoveryListView::setDetailPane(QWidget *pane)
{
    detailPane = pane;
    if (m_body->indexOf(pane) < 0)
        m_body->addWidget(pane, 1);
    finishSetUp(list);
}

QString RecoveryListView::recordColour(const RecordHead *record)
{
    return record->deleted ? QStringLiteral("255, 137, 87") : QStringLiteral("112, 112, 112");
}

QHBoxLayout *RecoveryListView::addRow(RecordHead *record)
{
    QListWidgetItem *item = buildingRow >= 0 ? list->item(buildingRow) : new QListWidgetItem;
    if (buildingRow < 0) {
        item->setSizeHint(rowSize);
        item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
        list->addItem(item);
    }
    auto *row = new QWidget(list);
    row->setObjectName(rowWidgetName);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(0);
    layout->addSpacing(10);
    QCheckBox *box = addRowCheckBox(record, row);
    box->setFixedSize(16, 16);
    layout->addWidget(box);
    layout->addSpacing(5);
    list->setRowWidget(item, row);
    return layout;
}

bool RecoveryListView::addPageRows(const std::vector<RecordHead *> &records)
{
    // In one insertion: a list that holds row widgets lays all its rows out again for each insertion.
    const int first = list->count();
    QStringList texts;
    for (size_t index = 0; index < records.size(); ++index)
        texts.append(QString());
    list->insertItems(first, texts);
    for (int index = 0; index < static_cast<int>(records.size()); ++index) {
        QListWidgetItem *item = list->item(first + index);
        item->setSizeHint(rowSize);
        item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(records[index])));
    }
    return true;
}

void RecoveryListView::dropRowWidgets(int row)
{
    QListWidgetItem *item = list->item(row);
    if (QWidget *widget = list->itemWidget(item)) {
        list->removeItemWidget(item);
        // At once, not later: a burst of wheel steps is handled before anything posted meanwhile, and the widgets
        // left to go later would pile up by thousands. A row this far from the screen is in no event being handled.
        delete widget;
    }
}

void RecoveryListView::addTitleDateRow(RecordHead *record, const QString &title, const QString &date)
{
    QHBoxLayout *layout = addRow(record);
    QWidget *row = layout->parentWidget();
    auto *titleLabel = new QLabel(row);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setStyleSheet(textStyle(12, recordColour(record)));
    titleLabel->setText(elided(title, 12, rowTitleWidth));
    titleLabel->setToolTip(plainToolTip(title));
    auto *dateLabel = new QLabel(date.section(' ', 0, 0), row);
    dateLabel->setTextFormat(Qt::PlainText);
    dateLabel->setStyleSheet(textStyle(12, recordColour(record)));
    layout->addWidget(titleLabel);
    layout->addSpacing(5);
    layout->addWidget(dateLabel);
}

QString RecoveryListView::textStyle(int pixelSize, const QString &colour)
{
    return QStringLiteral("font: %1px \"Microsoft YaHei\"; color: rgb(%2);").arg(pixelSize).arg(colour);
}

QString RecoveryListView::singleLine(const std::string &utf8)
{
    QString text = toQString(utf8);
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace('\n', ' ');
    text.replace('\r', ' ');
    return text;
}

QString RecoveryListView::elided(const QString &text, int pixelSize, int width)
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(pixelSize);
    return elidedText(QFontMetrics(font), text, Qt::ElideRight, width);
}

void RecoveryListView::clearItems()
{
    if (!clearing)
        return;
    const QList<QWidget *> rows = list->findChildren<QWidget *>(rowWidgetName);
    for (QWidget *row : rows) {
        row->hide();
        row->deleteLater();
    }
    list->clear();
}

void RecoveryListView::onLstClicked(QListWidgetItem *item)
{
    if (item)
        showItemDetail(reinterpret_cast<RecordHead *>(item->data(Qt::UserRole).value<quintptr>()));
}
