#include "recovery/ui/views/recovery_wdg_base.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "recovery/backup/category_reader_factory.h"
#include "recovery/backup/sqlite3_base.h"
#include "recovery/ui/views/recovery_menu_label.h"
#include "recovery/ui/views/recovery_table_view.h"
#include "recovery/ui/widgets/check_box_style.h"
#include "recovery/ui/widgets/custom_header_view.h"
#include "uikit/styles.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QThread>

#include <cstring>

namespace {

constexpr const char *filterTexts[] = {T_NOOP("全部"), T_NOOP("仅已删除"), T_NOOP("仅现存")};

QString exportButtonStyle(const QString &from, const QString &to)
{
    const QString rule = QStringLiteral(
        "{background-color: qlineargradient(spread:pad, x1:0, y1:0.477, x2:1, y2:0.494273, stop:0 rgba(%1), "
        "stop:1 rgba(%2));color:rgb(255,255,255);font: 12px \"Microsoft YaHei\";border-radius:4px;padding:0 12px;}");
    const QString filled = rule.arg(from, to);
    return QStringLiteral("#btnExport") + filled + QStringLiteral("#btnExport:hover") + filled +
           QStringLiteral("#btnExport:pressed") + filled;
}

} // namespace

RecoveryWdgBase::RecoveryWdgBase(QWidget *parent) : QWidget(parent)
{
    hide();
}

RecoveryWdgBase::~RecoveryWdgBase()
{
    // The rows' view goes with the widget's children, after this part of the view is gone: its scrolling as it goes
    // must not reach here.
    if (m_pagedView) {
        disconnect(m_pagedView, nullptr, this, nullptr);
        disconnect(m_pagedView->verticalScrollBar(), nullptr, this, nullptr);
        m_pagedView->viewport()->removeEventFilter(this);
    }
}

void RecoveryWdgBase::setExportEnabled(QPushButton *button, bool enabled)
{
    const QString from = enabled ? QStringLiteral("8, 149, 239, 255") : QStringLiteral("206, 206, 206, 255");
    const QString to = enabled ? QStringLiteral("103, 164, 254, 255") : from;
    button->setStyleSheet(exportButtonStyle(from, to));
    button->setEnabled(enabled);
}

QPushButton *RecoveryWdgBase::makeExportButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("btnExport"));
    button->setMinimumSize(80, 27);
    button->setFocusPolicy(Qt::NoFocus);
    setExportEnabled(button, false);
    return button;
}

QString RecoveryWdgBase::filterText(int index)
{
    return menuItemText(T(filterTexts[std::clamp(index, 0, 2)]));
}

QBoxLayout *RecoveryWdgBase::buildTopBar(QWidget *parent)
{
    auto *bar = new QHBoxLayout;
    bar->setObjectName(QStringLiteral("horizontalLayout"));
    bar->setSpacing(5);
    bar->setContentsMargins(20, 0, 20, 0);
    filterLabel = new RecoveryMenuLabel(parent);
    filterLabel->setObjectName(QStringLiteral("lblTitle"));
    filterLabel->setStyleSheet(QStringLiteral("font:12px \"Microsoft YaHei\";"));
    menuButton = new QPushButton(parent);
    menuButton->setObjectName(QStringLiteral("btnVMenu"));
    menuButton->setFixedSize(8, 8);
    menuButton->setFocusPolicy(Qt::NoFocus);
    menuButton->setStyleSheet(RecoveryMenuLabel::arrowStyleSheet());
    exportButton = makeExportButton(parent);
    bar->addWidget(filterLabel);
    bar->addWidget(menuButton);
    bar->addStretch();
    bar->addWidget(exportButton);
    connect(menuButton, &QPushButton::clicked, this, &RecoveryWdgBase::on_btnVMenu_clicked);
    connect(exportButton, &QPushButton::clicked, this, &RecoveryWdgBase::on_btnExport_clicked);
    takeTopBar();
    return bar;
}

void RecoveryWdgBase::takeTopBar()
{
    filterLabel = findChild<RecoveryMenuLabel *>(QStringLiteral("lblTitle"));
    menuButton = findChild<QPushButton *>(QStringLiteral("btnVMenu"));
    exportButton = findChild<QPushButton *>(QStringLiteral("btnExport"));
    filterLabel->setMenuButton(menuButton);
    setExportEnabled(exportButton, false);
    connect(filterLabel, &RecoveryMenuLabel::clicked, this, &RecoveryWdgBase::on_btnVMenu_clicked);
}

void RecoveryWdgBase::finishSetUp(QAbstractItemView *pagedView)
{
    m_pagedView = pagedView;
    connect(pagedView->verticalScrollBar(), &QScrollBar::valueChanged, this, &RecoveryWdgBase::placeRowWidgets);
    initFilterMenu();
    pagedView->viewport()->installEventFilter(this);
    retranslate();
    LanguageManager::instance().addListener(this, [this] { retranslate(); });
}

void RecoveryWdgBase::initFilterMenu()
{
    filterMenu = new QMenu(this);
    filterMenu->setObjectName(QStringLiteral("filterMenu"));
    setMenuStyle(filterMenu);
    for (int index = FilterAll; index <= FilterExisting; ++index) {
        QAction *action = filterMenu->addAction(QString());
        action->setData(index);
        connect(action, &QAction::triggered, this, &RecoveryWdgBase::on_btnMenu_clicked);
    }
}

void RecoveryWdgBase::retranslateFilterMenu()
{
    const QList<QAction *> actions = filterMenu->actions();
    for (QAction *action : actions)
        action->setText(filterText(action->data().toInt()));
}

void RecoveryWdgBase::retranslate()
{
    filterLabel->setText(filterText(filterIndex));
    exportButton->setText(T("恢复"));
    retranslateFilterMenu();
    updateSelectionText();
}

void RecoveryWdgBase::refillRows()
{
    if (firstPageShown && reader && !exporting)
        applyFilter(filterIndex);
}

void RecoveryWdgBase::setReader(Sqlite3Base *newReader)
{
    const int count = newReader ? newReader->recordCount() : 0;
    // From here on the records belong to the GUI thread, which pages, ticks and exports them.
    const auto take = [this, newReader, count] {
        const Recovery readerCategory = category;
        reader.reset(newReader, [readerCategory](Sqlite3Base *freed) { deleteCategoryReader(readerCategory, freed); });
        readerLoaded = true;
        totalCount = count;
        updateSelectionText();
    };
    if (thread() == QThread::currentThread())
        take();
    else
        QMetaObject::invokeMethod(this, take, Qt::BlockingQueuedConnection);
    onReaderSet();
    emit loadingFinished(category, count);
}

void RecoveryWdgBase::showView()
{
    // The first page goes in before the view is shown: a shown item view places every row widget it holds again for
    // each row added. The rows that a tall window needs beyond it wait for the view's real height.
    const bool firstPage = !firstPageShown && reader && reader->recordCount() > 0;
    if (firstPage) {
        firstPageShown = true;
        applyFilter(FilterAll);
    }
    show();
    if (firstPage)
        fillUntilScrollable();
}

void RecoveryWdgBase::reset()
{
    removeRows();
    // A running export keeps its own hold on the reader.
    reader.reset();
    selectedCount = 0;
    totalCount = 0;
    readerLoaded = false;
    firstPageShown = false;
    filterActive = false;
    filterIndex = FilterAll;
    setExportEnabled(exportButton, false);
    if (detailPane)
        detailPane->hide();
    retranslate();
}

void RecoveryWdgBase::refresh()
{
    if (!reader || exporting)
        return;
    if (shownCount == 0) {
        firstPageShown = false;
        return;
    }
    applyFilter(FilterAll);
}

bool RecoveryWdgBase::passesFilter(const RecordHead *record) const
{
    return !filterActive || record->deleted == wantDeleted;
}

int RecoveryWdgBase::filteredTotal() const
{
    if (!reader)
        return 0;
    if (!filterActive)
        return reader->recordCount();
    return wantDeleted ? reader->deletedCount() : reader->existingCount();
}

void RecoveryWdgBase::removeRows()
{
    clearing = true;
    clearItems();
    clearing = false;
    m_rowBoxes.clear();
    m_rowRecords.clear();
    m_builtRows.clear();
    shownCount = 0;
    filterScanPos = 0;
}

void RecoveryWdgBase::applyFilter(int index)
{
    removeRows();
    selectedCount = 0;
    if (reader)
        reader->clearSelection();
    setExportEnabled(exportButton, false);
    if (index == FilterAll)
        fillFirstPage();
    else
        fillFilteredPage(index == FilterDeleted);
    filterLabel->setText(filterText(index));
    showFirstDetail();
    updateSelectionText();
}

void RecoveryWdgBase::fillFirstPage()
{
    filterIndex = FilterAll;
    filterActive = false;
    fillPages();
}

void RecoveryWdgBase::fillFilteredPage(bool deleted)
{
    filterIndex = deleted ? FilterDeleted : FilterExisting;
    filterActive = true;
    wantDeleted = deleted;
    fillPages();
}

void RecoveryWdgBase::fillPages()
{
    totalCount = filteredTotal();
    appendNextPage();
    fillUntilScrollable();
}

void RecoveryWdgBase::appendNextPage()
{
    if (!reader)
        return;
    const int count = reader->recordCount();
    std::vector<RecordHead *> page;
    for (; filterScanPos < count && static_cast<int>(page.size()) < pageSize; ++filterScanPos) {
        RecordHead *record = reader->record(filterScanPos);
        if (passesFilter(record))
            page.push_back(record);
    }
    // Widgets go only to the rows near the screen: deep in a list the next page is asked for far below what shows.
    // Rows already there get theirs below; a view that adds its rows itself adds the far ones without widgets.
    const bool rowsAdded = addPageRows(page);
    const auto [first, last] = nearRows();
    for (RecordHead *record : page) {
        const int row = static_cast<int>(m_rowRecords.size());
        m_rowRecords.push_back(record);
        if (rowsAdded)
            continue;
        rowWidgetsWanted = row >= first && row <= last;
        if (rowWidgetsWanted)
            m_builtRows.insert(row);
        appendItem(record);
    }
    rowWidgetsWanted = true;
    const int added = static_cast<int>(page.size());
    shownCount += added;
    // A shown table's scroll range follows its new rows at once; a hidden one lays them out as it shows.
    if (tableWidget && tableWidget->isVisible() && added > 0)
        updateTableGeometries(tableWidget);
    placeRowWidgets();
}

void RecoveryWdgBase::placeRowWidgets()
{
    if (!m_pagedView || clearing)
        return;
    const int rows = static_cast<int>(m_rowRecords.size());
    const auto [first, last] = nearRows();
    for (auto built = m_builtRows.begin(); built != m_builtRows.end();) {
        if (*built >= first && *built <= last) {
            ++built;
            continue;
        }
        RecordHead *record = m_rowRecords[*built];
        dropRowWidgets(*built);
        std::erase_if(m_rowBoxes, [record](const auto &entry) { return entry.second == record; });
        built = m_builtRows.erase(built);
    }
    for (int row = std::max(first, 0); row <= std::min(last, rows - 1); ++row) {
        if (!m_builtRows.insert(row).second)
            continue;
        buildingRow = row;
        appendItem(m_rowRecords[row]);
        buildingRow = -1;
    }
}

std::pair<int, int> RecoveryWdgBase::nearRows() const
{
    const int top = m_pagedView ? m_pagedView->verticalScrollBar()->value() : 0;
    const int height = m_pagedView ? m_pagedView->viewport()->height() : 0;
    return {top / rowPitch - pageSize, (top + height) / rowPitch + pageSize};
}

void RecoveryWdgBase::fillUntilScrollable()
{
    if (!m_pagedView)
        return;
    const int rowHeight = rowPitch;
    while (shownCount < totalCount && shownCount * rowHeight <= m_pagedView->viewport()->height())
        appendNextPage();
}

void RecoveryWdgBase::showFirstDetail()
{
    if (!listMode || !detailPane)
        return;
    if (listWidget->count() == 0) {
        detailPane->hide();
        return;
    }
    listWidget->setCurrentRow(0);
    showItemDetail(reinterpret_cast<RecordHead *>(listWidget->item(0)->data(Qt::UserRole).value<quintptr>()));
    detailPane->show();
}

void RecoveryWdgBase::showItemDetail(RecordHead *) {}

bool RecoveryWdgBase::addPageRows(const std::vector<RecordHead *> &)
{
    return false;
}

void RecoveryWdgBase::onReaderSet() {}

std::wstring RecoveryWdgBase::systemErrorText(int code)
{
    const char *text = strerrordesc_np(code);
    return text ? QString::fromUtf8(text).toStdWString() : std::wstring();
}

bool RecoveryWdgBase::eventFilter(QObject *watched, QEvent *event)
{
    if (m_pagedView && watched == m_pagedView->viewport() && event->type() == QEvent::Resize && !clearing) {
        QMetaObject::invokeMethod(this, &RecoveryWdgBase::fillUntilScrollable, Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, &RecoveryWdgBase::placeRowWidgets, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void RecoveryWdgBase::onScrollBarToBottom()
{
    if (!clearing && shownCount < totalCount)
        appendNextPage();
}

void RecoveryWdgBase::on_btnMenu_clicked()
{
    const auto *action = qobject_cast<QAction *>(sender());
    const int index = action ? action->data().toInt() : filterIndex;
    // The records are being written: their filter and ticks stay until the export ends.
    if (exporting || (action && index == filterIndex) || !reader)
        return;
    applyFilter(index);
}

void RecoveryWdgBase::on_btnVMenu_clicked()
{
    filterLabel->setMenuOpen(true);
    filterMenu->exec(menuButton->mapToGlobal(QPoint(-25, menuButton->height() + 5)));
    menuButton->setStyleSheet(RecoveryMenuLabel::arrowStyleSheet());
    filterLabel->setMenuOpen(false);
}

QCheckBox *RecoveryWdgBase::addRowCheckBox(RecordHead *record, QWidget *parent, const QString &first,
                                           const QString &second)
{
    auto *box = new QCheckBox(parent);
    box->setFocusPolicy(Qt::NoFocus);
    setCheckBoxStyle(box, first, second);
    box->setChecked(record->selected);
    connect(box, &QCheckBox::clicked, this,
            [this, record](bool checked) { (this->*rowCheckHandler)(record, checked); });
    m_rowBoxes.emplace_back(box, record);
    return box;
}

void RecoveryWdgBase::onItemChecked(RecordHead *record, bool checked)
{
    if (record->selected == checked)
        return;
    record->selected = checked;
    selectedCount += checked ? 1 : -1;
    setExportEnabled(exportButton, selectedCount != 0);
    updateSelectionText();
}

void RecoveryWdgBase::onCkBoxClicked(bool checked)
{
    if (totalCount == 0 || !reader) {
        updateSelectionText();
        return;
    }
    const int count = reader->recordCount();
    for (int index = 0; index < count; ++index) {
        RecordHead *record = reader->record(index);
        if (passesFilter(record))
            record->selected = checked;
    }
    for (const auto &[box, record] : m_rowBoxes) {
        if (box)
            box->setChecked(record->selected);
    }
    selectedCount = checked ? totalCount : 0;
    setExportEnabled(exportButton, checked);
    updateSelectionText();
}

Qt::CheckState RecoveryWdgBase::selectionState(int selected, int total)
{
    if (selected == 0)
        return Qt::Unchecked;
    return selected == total ? Qt::Checked : Qt::PartiallyChecked;
}

void RecoveryWdgBase::updateSelectionText()
{
    const Qt::CheckState state = selectionState(selectedCount, totalCount);
    if (selectAllBox) {
        selectAllBox->setCheckState(state);
        selectAllBox->setText(T("全选") + QStringLiteral(" (%1/%2)").arg(selectedCount).arg(totalCount));
    }
    if (headerView)
        headerView->setCheckState(state, selectedCount, totalCount, headerCheckText);
}

std::vector<RecordHead *> RecoveryWdgBase::selectedRecords() const
{
    std::vector<RecordHead *> records;
    const int count = reader ? reader->recordCount() : 0;
    for (int index = 0; index < count; ++index) {
        RecordHead *record = reader->record(index);
        if (record->selected && passesFilter(record))
            records.push_back(record);
    }
    return records;
}

void RecoveryWdgBase::on_btnExport_clicked()
{
    if (exporting)
        return;
    exporting = true;
    // Events run while the folder is chosen and the files are written: a reset meanwhile must not free the records.
    const std::shared_ptr<Sqlite3Base> held = reader;
    ExportRunner::run<RecordHead>(this, exportJob(), selectedCount, [this, held] {
        return reader == held ? selectedRecords() : std::vector<RecordHead *>();
    });
    exporting = false;
}
