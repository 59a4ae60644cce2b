#include "recovery/ui/shell/analysis/category_list.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "uikit/styles.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace {

struct CategoryRow {
    const char *listName;
    const char *iconWord;
};

/// In the order of the categories' values.
constexpr CategoryRow categoryRows[CategoryList::rowCount] = {
    {T_NOOP("照片"), "Photos"},        {T_NOOP("视频"), "Videos"},    {T_NOOP("语音备忘录"), "VoiceMemos"},
    {T_NOOP("通讯录"), "Contact"},     {T_NOOP("通话记录"), "Calls"}, {T_NOOP("日历"), "Calendar"},
    {T_NOOP("提醒事项"), "Reminders"}, {T_NOOP("备忘录"), "Notes"},   {T_NOOP("Safari书签"), "Safari"},
    {T_NOOP("微信"), "WeChat"},
};

constexpr QSize rowSize(179, 40);
constexpr QSize rowIconSize(22, 22);

QString iconPath(const char *look, const CategoryRow &row)
{
    return QStringLiteral(":/Res/UI/Browse/icon_app_%1_%2.png").arg(QLatin1String(look), QLatin1String(row.iconWord));
}

QString iconStyle(const QString &path)
{
    return QStringLiteral(R"(border-image: url("%1");)").arg(path);
}

int rowOf(Recovery category)
{
    return static_cast<int>(category);
}

} // namespace

CategoryTable categoryTable(int count)
{
    CategoryTable table;
    for (int row = 0; row < std::min(count, CategoryList::rowCount); ++row) {
        table.waitingIcons << iconPath("scanning", categoryRows[row]);
        table.readyIcons << iconPath("normal", categoryRows[row]);
        table.listNames << T(categoryRows[row].listName);
    }
    return table;
}

CategoryList::CategoryList(QWidget *parent) : SuspendedScrollBar_ListWidget(parent)
{
    setObjectName("lstDepth");
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows follow the list's width, so that the counts stay at its right edge.
    setResizeMode(QListView::Adjust);
    setStyleSheet(loadStyleSheet("category_list"));
    for (int row = 0; row < rowCount; ++row)
        addRow(row);
    showWaiting();
    connect(this, &SuspendedScrollBar_ListWidget::pressedItem, this, [this](QListWidgetItem *item) {
        if (item)
            emit categoryPressed(static_cast<Recovery>(item->data(Qt::UserRole).toInt()));
    });
    retranslate();
    LanguageManager::instance().addListener(this, [this] { retranslate(); });
}

void CategoryList::addRow(int row)
{
    auto *item = new QListWidgetItem(this);
    item->setSizeHint(rowSize);
    item->setTextAlignment(Qt::AlignCenter);
    item->setData(Qt::UserRole, row);

    auto *content = new QWidget;
    auto *layout = new QHBoxLayout(content);
    layout->setSpacing(0);
    layout->setContentsMargins(8, 0, 0, 0);
    for (const QString part : {"img", "txt", "num"}) {
        auto *label = new QLabel;
        label->setObjectName(QString::number(row) + part);
        label->setProperty("part", part);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        if (part == "img")
            label->setFixedSize(rowIconSize);
        if (part == "txt")
            layout->addStretch();
    }
    setItemWidget(item, content);
}

QLabel *CategoryList::rowLabel(int row, const char *part) const
{
    return itemWidget(item(row))->findChild<QLabel *>(QString::number(row) + part);
}

void CategoryList::setRowLook(int row, Look look)
{
    static constexpr const char *looks[] = {"waiting", "normal", "highlighted"};
    for (const char *part : {"txt", "num"})
        setStyleProperty(rowLabel(row, part), "look", looks[static_cast<int>(look)]);
}

void CategoryList::showWaiting()
{
    m_current.reset();
    setCurrentRow(0);
    const CategoryTable table = categoryTable(rowCount);
    for (int row = 0; row < rowCount; ++row) {
        setRowLook(row, Look::Waiting);
        rowLabel(row, "num")->clear();
        rowLabel(row, "img")->setStyleSheet(iconStyle(table.waitingIcons[row]));
    }
}

void CategoryList::showReady()
{
    setBackupRunning(false);
    setCurrentRow(0);
    const CategoryTable table = categoryTable(rowCount);
    for (int row = 0; row < rowCount; ++row) {
        rowLabel(row, "img")->setStyleSheet(iconStyle(table.readyIcons[row]));
        setRowLook(row, m_current && rowOf(*m_current) == row ? Look::Highlighted : Look::Normal);
    }
}

void CategoryList::setBackupRunning(bool running)
{
    setStyleProperty(this, "backupRunning", running);
}

void CategoryList::setCount(Recovery category, int count)
{
    if (const int row = rowOf(category); row >= 0 && row < rowCount)
        rowLabel(row, "num")->setText(QString::number(std::max(count, 0)));
}

void CategoryList::highlight(Recovery category)
{
    const int row = rowOf(category);
    if (row < 0 || row >= rowCount)
        return;
    if (m_current)
        setRowLook(rowOf(*m_current), Look::Normal);
    m_current = category;
    setRowLook(row, Look::Highlighted);
    setCurrentRow(row);
}

void CategoryList::retranslate()
{
    const CategoryTable table = categoryTable(rowCount);
    for (int row = 0; row < rowCount; ++row)
        rowLabel(row, "txt")->setText(table.listNames[row]);
}
