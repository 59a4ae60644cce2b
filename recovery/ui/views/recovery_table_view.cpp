#include "recovery/ui/views/recovery_table_view.h"

#include "common/translate.h"
#include "recovery/ui/widgets/custom_header_view.h"
#include "recovery/ui/widgets/suspended_scroll_bar_table_widget.h"
#include "uikit/elided_label.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int rowHeight = 40;
/// The room between the box's picture and the text.
constexpr int boxGap = 6;

} // namespace

RecoveryTableView::RecoveryTableView(QWidget *parent, std::vector<Column> columns, const char *checkText)
    : RecoveryWdgBase(parent), m_columns(std::move(columns)), m_checkText(checkText)
{
}

void RecoveryTableView::buildForm()
{
    resize(800, 668);
    setMinimumSize(780, 668);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->addLayout(buildTopBar(this));
    auto *built = new SuspendedScrollBar_TableWidget(this);
    built->setObjectName(QStringLiteral("tbShow"));
    built->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(built, 1);
}

void RecoveryTableView::takeForm(bool fromUi)
{
    if (fromUi)
        takeTopBar();
    table = findChild<SuspendedScrollBar_TableWidget *>(QStringLiteral("tbShow"));
    tableWidget = table;
    headerView = new CustomHeaderView(Qt::Horizontal, table);
    table->setHorizontalHeader(headerView);
    initTable();
    // The header's labels must stand before its check box joins them.
    QStringList headers;
    for (const Column &column : m_columns)
        headers << T(column.header);
    headerView->setHeaderLabels(headers);
    headerView->addCheckBox(this);
    connect(table, &SuspendedScrollBar_TableWidget::toBottom, this, &RecoveryWdgBase::onScrollBarToBottom);
    finishSetUp(table);
}

RecoveryTableView::~RecoveryTableView()
{
    clearing = true;
    if (table)
        clearItems();
}

void updateTableGeometries(QTableWidget *table)
{
    QMetaObject::invokeMethod(table, "updateGeometries", Qt::DirectConnection);
}

void RecoveryTableView::initTable()
{
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setStyleSheet(QStringLiteral(
        "QTableWidget{ border:none; } QTableWidget::item{ padding-left:10px; border:0; font: 12px \"Microsoft "
        "YaHei\"; color: rgb(89, 89, 89);}QTableWidget::item:selected { background-color: rgb(227, 241, 250); }"));
    headerView->setStretchLastSection(true);
    headerView->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    headerView->setHighlightSections(false);
    headerView->setMinimumHeight(rowHeight);
    table->setWordWrap(false);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->setColumnCount(static_cast<int>(m_columns.size()));
}

QString RecoveryTableView::leadingBlanks(int chinese, int other, const RowBox &box)
{
    // The counts were made for another font's blank: as many more as the cell's font needs to clear the box. The
    // cell's padding moves the box's cell widget as far as it moves the text, so the blanks cover the box alone. A
    // blank is measured to the fraction of a pixel, which adds up over twenty of them.
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    const qreal blank = std::max<qreal>(1, QFontMetricsF(font).horizontalAdvance(u' '));
    const int needed = static_cast<int>(std::ceil((box.leftMargin + box.size.width() + boxGap) / blank));
    return QString(std::max(QLocale().language() == QLocale::Chinese ? chinese : other, needed), ' ');
}

int RecoveryTableView::addTableRow(RecordHead *record, const QStringList &texts, const QColor &colour,
                                   const RowBox &box, const QString &first, const QString &second)
{
    const bool adding = buildingRow < 0;
    const int row = adding ? table->rowCount() : buildingRow;
    if (adding) {
        // The rows are as high as the header's default: setting each one's height would measure the rows above it.
        table->insertRow(row);
        for (int column = 0; column < texts.size(); ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            item->setForeground(colour);
            item->setToolTip(plainToolTip(texts[column]));
            table->setItem(row, column, item);
        }
    }
    if (!rowWidgetsWanted)
        return row;
    auto *cell = new QWidget(table);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(box.leftMargin, 0, 0, 0);
    layout->setAlignment(Qt::AlignLeft);
    QCheckBox *check = addRowCheckBox(record, cell, first, second);
    check->setFixedSize(box.size);
    layout->addWidget(check);
    table->setCellWidget(row, 0, cell);
    return row;
}

void RecoveryTableView::dropRowWidgets(int row)
{
    for (int column = 0; column < table->columnCount(); ++column) {
        if (QWidget *cell = table->cellWidget(row, column)) {
            table->removeCellWidget(row, column);
            // At once, as a list's row widget goes.
            delete cell;
        }
    }
}

void RecoveryTableView::clearItems()
{
    if (!clearing)
        return;
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            if (QWidget *cell = table->cellWidget(row, column))
                cell->deleteLater();
        }
    }
    table->clearContents();
    table->setRowCount(0);
}

void RecoveryTableView::retranslate()
{
    QStringList headers;
    for (const Column &column : m_columns)
        headers << T(column.header);
    headerView->setHeaderLabels(headers);
    headerCheckText = T(m_checkText);
    RecoveryWdgBase::retranslate();
}

void RecoveryTableView::resizeEvent(QResizeEvent *event)
{
    // The table spans the view, whose new width is known before the table is laid out.
    const int unit = event->size().width() / 100;
    for (size_t column = 0; column < m_columns.size(); ++column)
        table->setColumnWidth(static_cast<int>(column), unit * m_columns[column].hundredths);
    RecoveryWdgBase::resizeEvent(event);
}
