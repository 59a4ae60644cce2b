#include "recovery/ui/shell/analysis/category_list.h"

#include "common/language_manager.h"
#include "recovery/backup/category_reader_factory.h"
#include "uikit/styles.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

constexpr QSize rowSize(179, 40);
constexpr QSize rowIconSize(22, 22);

QString iconStyle(const QString &icon)
{
    return QStringLiteral(R"(border-image: url("%1");)").arg(icon);
}

int rowOf(Recovery category)
{
    return static_cast<int>(category);
}

} // namespace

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
    const QStringList icons = categoryTable(rowCount).waitingIcons;
    for (int row = 0; row < rowCount; ++row) {
        setRowLook(row, Look::Waiting);
        rowLabel(row, "num")->clear();
        rowLabel(row, "img")->setStyleSheet(iconStyle(icons[row]));
    }
}

void CategoryList::showReady()
{
    setBackupRunning(false);
    setCurrentRow(0);
    const QStringList icons = categoryTable(rowCount).readyIcons;
    for (int row = 0; row < rowCount; ++row) {
        rowLabel(row, "img")->setStyleSheet(iconStyle(icons[row]));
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
    const QStringList names = categoryTable(rowCount).listNames;
    for (int row = 0; row < rowCount; ++row)
        rowLabel(row, "txt")->setText(names[row]);
}
