#include "recovery/ui/shell/history_pages/history.h"

#include "common/language_manager.h"
#include "common/paths.h"
#include "common/texts.h"
#include "common/translate.h"
#include "recovery/history/scan_history_store.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/shell/history_pages/history_folder_deletion.h"
#include "recovery/ui/widgets/background_work.h"
#include "recovery/ui/widgets/custom_header_view.h"
#include "ui_history.h"
#include "uikit/commn_msg_box.h"
#include "uikit/styles.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace {

enum Column { DeviceColumn, FamilyColumn, VersionColumn, TimeColumn, SizeColumn, ColumnCount };

constexpr const char *columnTitles[ColumnCount] = {T_NOOP("设备"), T_NOOP("型号"), T_NOOP("IOS版本"),
                                                   T_NOOP("扫描时间"), T_NOOP("文件大小")};
/// Shares of the table's width, in hundredths.
constexpr int columnShares[ColumnCount] = {30, 20, 15, 15, 20};

/// Showing sizes costs the window, and the disk a save, in proportion to the whole history: on a slow disk, whose
/// measures end one by one, those that end within this are shown at once.
constexpr std::chrono::milliseconds measuresGathered(250);

constexpr int rowHeight = 70;
/// The cells' left padding of the page's style sheet.
constexpr int itemPadding = 10;
/// The widest scan time, digits being of one width.
const QString scanTimeSample = QStringLiteral("0000-00-00 00:00:00");
constexpr int headerHeight = 40;
constexpr int actionsColumnWidth = 179;
constexpr QSize actionButtonSize(26, 26);
// The device name stands right of the phone picture that lies over the start of its cell.
const QString deviceNameIndent(10, QLatin1Char(' '));

struct RowAction {
    const char *objectPrefix;
    const char *picture;
    const char *toolTip;
};

constexpr RowAction scanAction{"scan", "icon_Features_scanning", T_NOOP("查看备份信息")};
constexpr RowAction deleteAction{"delete", "icon_Features_delete", T_NOOP("删除备份")};

QString scanTimeText(const std::string &secondsSince1970)
{
    const qulonglong seconds = QString::fromStdString(secondsSince1970).toULongLong();
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)).toString("yyyy-MM-dd hh:mm:ss");
}

QTableWidgetItem *cell(const std::string &text)
{
    return new QTableWidgetItem(QString::fromStdString(text));
}

} // namespace

struct History::Measured {
    std::mutex mutex;
    /// Null once the page has gone.
    History *page = nullptr;
    std::vector<std::pair<ScanHistoryRecord, std::int64_t>> sizes;
};

History::History(QWidget *parent)
    : QWidget(parent), m_measured(std::make_shared<Measured>()), m_ui(std::make_unique<Ui::History>())
{
    m_measured->page = this;
    m_ui->setupUi(this);
    setStyleSheet(loadStyleSheet("history"));
    auto *header = new CustomHeaderView(Qt::Horizontal, m_ui->tbwdgtHistory);
    m_ui->tbwdgtHistory->setHorizontalHeader(header);
    hide();

    QTableWidget *table = m_ui->tbwdgtHistory;
    table->setColumnCount(ColumnCount);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFocusPolicy(Qt::NoFocus);
    // Every row is as high: setting each one's height would measure the rows above it.
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    header->setMinimumHeight(headerHeight);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    table->setWordWrap(false);
    retranslateHeader();

    refill();
    measureUnsized();
    connect(table, &QTableWidget::cellClicked, this, &History::on_tableWidget_cellClicked);
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, &History::placePhoneLabels);
    retranslateTexts();
    LanguageManager::instance().addListener(this, [this] {
        retranslateHeader();
        retranslateTexts();
    });
}

History::~History()
{
    {
        const std::lock_guard lock(m_measured->mutex);
        m_measured->page = nullptr;
    }
    if (ScanHistoryStore *store = ScanHistoryStore::loadedInstance())
        store->save();
}

void History::setCallbacks(std::function<void()> emptied, std::function<void()> scan)
{
    m_emptied = std::move(emptied);
    m_scan = std::move(scan);
}

void History::addRecordAndRefresh(const ScannedDevice &device, std::int64_t totalFileSize, bool selected)
{
    ScanHistoryStore &store = ScanHistoryStore::instance();
    // The new record's row, first unless a backup that ended later is listed already, or the one the user chose.
    std::optional<ScanHistoryRecord> chosen;
    const bool chosenValid = store.currentIdx() >= 0 && store.currentIdx() < store.totalCount();
    if (!selected && chosenValid)
        chosen = store.currentRecord();
    const int index = store.addRecord(device, totalFileSize);
    if (index < 0) {
        refill();
        return;
    }
    // Only the new record's row is made: the others, and their pictures and actions, move down below it.
    const int row = store.totalCount() - 1 - index;
    dropRowActions();
    std::set<int> moved;
    for (const int phoneRow : m_phoneRows)
        moved.insert(phoneRow < row ? phoneRow : phoneRow + 1);
    m_phoneRows = std::move(moved);
    insertRecordRow(row, index);
    placePhoneLabels();
    emit sizesChanged();
    const int chosenIndex = selected ? index : chosen ? store.indexOf(*chosen) : -1;
    on_tableWidget_cellClicked(chosenIndex >= 0 ? store.totalCount() - 1 - chosenIndex : 0, 0);
}

int History::rowCount() const
{
    return m_ui->tbwdgtHistory->rowCount();
}

void History::clearTable()
{
    dropRowActions();
    m_ui->tbwdgtHistory->setRowCount(0);
    m_phoneRows.clear();
    m_selectedRow = 0;
}

void History::refill()
{
    clearTable();
    ScanHistoryStore &store = ScanHistoryStore::instance();
    store.setCurrentIdx(store.totalCount() - 1);
    for (int index = store.totalCount() - 1; index >= 0; --index)
        insertRecordRow(rowCount(), index);
    placeRowActions(0);
    placePhoneLabels();
    if (rowCount() > 0)
        selectRow(m_selectedRow);
}

void History::insertRecordRow(int row, int recordIndex)
{
    QTableWidget *table = m_ui->tbwdgtHistory;
    table->insertRow(row);
    if (table->rowCount() == 1)
        table->setColumnWidth(SizeColumn, actionsColumnWidth);

    const ScanHistoryRecord &record = ScanHistoryStore::instance().record(recordIndex);
    table->setItem(row, DeviceColumn, cell(deviceNameIndent.toStdString() + record.DeviceName));
    table->setItem(row, FamilyColumn, cell(record.DeviceFamily));
    table->setItem(row, VersionColumn, cell(record.ProductVersion));
    table->setItem(row, TimeColumn, new QTableWidgetItem(scanTimeText(record.CreateTime)));
    table->setItem(row, SizeColumn, cell(ScanHistoryStore::recordSizeText(record)));
}

void History::measureUnsized()
{
    const ScanHistoryStore &store = ScanHistoryStore::instance();
    for (int index = 0; index < store.totalCount(); ++index) {
        const ScanHistoryRecord &record = store.record(index);
        // Only a backup in its own history folder is measured.
        if (record.TotalFileSize != "0" || ScanHistoryStore::historyFolderOf(record).empty())
            continue;
        // The sizes that come within a while are shown together, with one save: a size costs the window nothing
        // until then.
        diskThreads().start([measured = m_measured, record] {
            const auto size = static_cast<std::int64_t>(folderSize(toQString(record.FullPath)));
            const std::lock_guard lock(measured->mutex);
            if (History *page = measured->page) {
                if (measured->sizes.empty())
                    QMetaObject::invokeMethod(
                        page, [page] { QTimer::singleShot(measuresGathered, page, &History::showMeasured); },
                        Qt::QueuedConnection);
                measured->sizes.emplace_back(record, size);
            }
        });
    }
}

void History::showMeasured()
{
    ScanHistoryStore &history = ScanHistoryStore::instance();
    std::vector<std::pair<ScanHistoryRecord, std::int64_t>> sizes;
    {
        const std::lock_guard lock(m_measured->mutex);
        sizes = std::exchange(m_measured->sizes, {});
    }
    const int pressed = m_pressed ? history.indexOf(*m_pressed) : -1;
    for (const int index : history.setRecordSizes(std::move(sizes))) {
        if (index == pressed)
            *m_pressed = history.record(index);
        const int row = history.totalCount() - 1 - index;
        if (row < rowCount())
            m_ui->tbwdgtHistory->item(row, SizeColumn)
                ->setText(QString::fromStdString(ScanHistoryStore::recordSizeText(history.record(index))));
    }
    emit sizesChanged();
}

void History::placePhoneLabels()
{
    QTableWidget *table = m_ui->tbwdgtHistory;
    // The rows on screen and a screen on either side have their phone picture; a picture in every row would make
    // each row added cost more than the one before.
    const int scroll = table->verticalScrollBar()->value();
    const int screen = table->viewport()->height();
    const int first = (scroll - screen) / rowHeight;
    const int last = (scroll + 2 * screen) / rowHeight;
    for (auto placed = m_phoneRows.begin(); placed != m_phoneRows.end();) {
        if (*placed >= first && *placed <= last && *placed < table->rowCount()) {
            ++placed;
            continue;
        }
        if (QWidget *phone = table->cellWidget(*placed, DeviceColumn)) {
            table->removeCellWidget(*placed, DeviceColumn);
            // At once: wheel steps that queued up are handled before anything posted meanwhile, and pictures left
            // to go later would pile up.
            delete phone;
        }
        placed = m_phoneRows.erase(placed);
    }
    for (int row = std::max(first, 0); row <= std::min(last, table->rowCount() - 1); ++row) {
        if (!m_phoneRows.insert(row).second)
            continue;
        auto *phone = new QLabel;
        phone->setObjectName("lblPhone");
        phone->setAttribute(Qt::WA_TransparentForMouseEvents);
        table->setCellWidget(row, DeviceColumn, phone);
    }
}

void History::placeRowActions(int row)
{
    dropRowActions();
    m_selectedRow = row;
    if (row < 0 || row >= rowCount())
        return;

    m_rowActions = new QWidget;
    m_rowActions->setObjectName("rowActions");
    auto *layout = new QHBoxLayout(m_rowActions);
    layout->setContentsMargins(1, 1, 20, 1);
    layout->addWidget(new QLabel, 2);
    const auto addButton = [&](const RowAction &action, void (History::*slot)()) {
        auto *button = new QPushButton;
        button->setObjectName(QString::number(row));
        button->setProperty("action", QString::fromLatin1(action.objectPrefix));
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(T(action.toolTip));
        setButtonImageStyle(button, "Res/UI/Main", action.picture, actionButtonSize);
        layout->addWidget(button, 1);
        connect(button, &QPushButton::clicked, this, slot);
    };
    addButton(scanAction, &History::on_btnScan_clicked);
    addButton(deleteAction, &History::on_btnDel_clicked);
    m_ui->tbwdgtHistory->setCellWidget(row, SizeColumn, m_rowActions);
}

void History::dropRowActions()
{
    if (!m_rowActions)
        return;
    // Both ways delete later: the actions may hold the button whose click is being handled.
    m_rowActions->hide();
    QTableWidget *table = m_ui->tbwdgtHistory;
    if (table->cellWidget(m_selectedRow, SizeColumn) == m_rowActions)
        table->removeCellWidget(m_selectedRow, SizeColumn);
    else
        m_rowActions->deleteLater();
    m_rowActions = nullptr;
}

void History::selectRow(int row)
{
    m_ui->tbwdgtHistory->selectRow(row);
}

void History::on_tableWidget_cellClicked(int row, int)
{
    placeRowActions(row);
    selectRow(row);
    ScanHistoryStore &store = ScanHistoryStore::instance();
    store.setCurrentIdx(store.totalCount() - 1 - row);
}

void History::on_btnScan_clicked()
{
    if (m_scan)
        m_scan();
}

void History::on_btnDel_clicked()
{
    bool validRow = false;
    const int pressedRow = sender()->objectName().toInt(&validRow);
    ScanHistoryStore &store = ScanHistoryStore::instance();
    if (!validRow || pressedRow < 0 || pressedRow >= store.totalCount())
        return;
    // While the question shows, a finished backup can refill the list and free the pressed button: the record is
    // found again.
    ScanHistoryRecord pressed = store.record(store.totalCount() - 1 - pressedRow);
    // Another record of the same id and folder may be alike but for its size.
    m_pressed = &pressed;
    const auto forget = qScopeGuard([this] { m_pressed = nullptr; });
    const auto indexOfPressed = [&store, &pressed] { return store.indexOf(pressed); };
    if (CommnMsgBox::showMsg(T("确认要删除当前历史备份吗？"), {}, T("确定"), T("取消")) != 1)
        return;
    if (indexOfPressed() < 0)
        return;

    const ScanHistoryRecord record = store.record(indexOfPressed());
    // The confirmed deletion is reported before it happens.
    trackDeleteHistory(0, true, "", record);
    if (!deleteHistoryFoldersWhileWaiting({record}).empty()) {
        CommnMsgBox::showMsg(T("无法删除这次扫描的文件夹，请关闭正在使用其中文件的程序后重试。"), {}, T("确定"));
        return;
    }
    // A backup listed while the folder went moved the pressed record's row down.
    const int index = indexOfPressed();
    const int row = store.totalCount() - 1 - index;
    store.deleteRecord(index);

    dropRowActions();
    // The pictures below move up a row with their rows.
    if (QWidget *phone = m_ui->tbwdgtHistory->cellWidget(row, DeviceColumn))
        phone->hide();
    m_ui->tbwdgtHistory->removeRow(row);
    m_phoneRows.clear();
    for (int shown = 0; shown < rowCount(); ++shown)
        if (m_ui->tbwdgtHistory->cellWidget(shown, DeviceColumn))
            m_phoneRows.insert(shown);
    placePhoneLabels();
    placeRowActions(row);
    if (row < rowCount())
        selectRow(row);
    else
        m_ui->tbwdgtHistory->clearSelection();
    if (rowCount() == 0 && m_emptied)
        m_emptied();
    store.setCurrentIdx(store.totalCount() - 1 - m_selectedRow);
}

void History::resizeEvent(QResizeEvent *event)
{
    placeColumns();
    QWidget::resizeEvent(event);
    QMetaObject::invokeMethod(this, &History::placePhoneLabels, Qt::QueuedConnection);
}

void History::placeColumns()
{
    QTableWidget *table = m_ui->tbwdgtHistory;
    const int hundredth = table->width() / 100;
    std::array<int, ColumnCount> widths{};
    for (int column = 0; column < ColumnCount; ++column)
        widths[column] = columnShares[column] * hundredth;
    // A date and time show whole: the device column gives what the time needs beyond its share.
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    // Its header too, in the language shown: the header's label keeps its padding on either side of the text.
    QFont headerFont(QStringLiteral("Microsoft YaHei"));
    headerFont.setPixelSize(12);
    const int headerWidth = QFontMetrics(headerFont).horizontalAdvance(T(columnTitles[TimeColumn])) + 2 * itemPadding;
    const int timeWidth =
        std::max(table->fontMetrics().horizontalAdvance(scanTimeSample) + itemPadding + margins, headerWidth);
    if (timeWidth > widths[TimeColumn]) {
        widths[DeviceColumn] -= timeWidth - widths[TimeColumn];
        widths[TimeColumn] = timeWidth;
    }
    for (int column = 0; column < ColumnCount; ++column)
        table->setColumnWidth(column, widths[column]);
}

void History::retranslateHeader()
{
    QStringList titles;
    for (const char *title : columnTitles)
        titles << T(title);
    static_cast<CustomHeaderView *>(m_ui->tbwdgtHistory->horizontalHeader())->setHeaderLabels(titles);
    placeColumns();
}

void History::retranslateTexts()
{
    m_ui->lblTitle->setText(T("历史扫描"));
    if (!m_rowActions)
        return;
    const QList<QPushButton *> buttons = m_rowActions->findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        button->setToolTip(
            T(button->property("action") == scanAction.objectPrefix ? scanAction.toolTip : deleteAction.toolTip));
}
