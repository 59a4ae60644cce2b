#pragma once

#include "recovery/history/scan_history_store.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Ui {
class History;
}
struct ScannedDevice;

/// The home page's list of earlier scans, newest first. The selected row carries two buttons: one analyses that scan's
/// backup again, the other deletes the scan with its folder. Row r shows record `totalCount() - 1 - r` of the store,
/// and selecting a row makes its record the store's current one.
class History : public QWidget
{
    Q_OBJECT

public:
    explicit History(QWidget *parent = nullptr);
    /// Saves the store.
    ~History() override;

    /// `emptied` runs when the last row has been deleted, `scan` when the user asks to analyse the current record.
    void setCallbacks(std::function<void()> emptied, std::function<void()> scan);

    /// Records a finished backup of `totalFileSize` bytes and makes its row selected and current, or, unless
    /// `selected`, keeps the record the user chose selected and current.
    void addRecordAndRefresh(const ScannedDevice &device, std::int64_t totalFileSize, bool selected = true);

    [[nodiscard]] int rowCount() const;
    /// Empties the table, leaving the store alone.
    void clearTable();
    /// Rebuilds every row from the store and selects the newest.
    void refill();

signals:
    /// A backup was listed or measured: the history's total size has changed.
    void sizesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Connected by hand: their names match no widget of the form.
    void on_tableWidget_cellClicked(int row, int column);
    void on_btnDel_clicked();
    void on_btnScan_clicked();

    /// Shows the store's record at `recordIndex` in a new row at `row`.
    void insertRecordRow(int row, int recordIndex);
    /// Measures, off the window's thread, the backups listed with no size because the program ended before their
    /// measure, and shows their sizes.
    void measureUnsized();
    /// Shows and keeps the sizes measured since the last time.
    void showMeasured();
    void placePhoneLabels();
    /// The columns' widths from the table's: each its share, the scan time and its header whole.
    void placeColumns();
    void placeRowActions(int row);
    void dropRowActions();
    void selectRow(int row);
    void retranslateHeader();
    void retranslateTexts();

    QPointer<QWidget> m_rowActions;
    /// The rows that hold a phone picture now.
    std::set<int> m_phoneRows;
    struct Measured;
    /// Sizes measured and not yet shown, which the measures' threads hand over while the page lives.
    std::shared_ptr<Measured> m_measured;
    int m_selectedRow = 0;
    /// The record whose deletion is being asked or carried out: a size measured meanwhile comes to it too.
    ScanHistoryRecord *m_pressed = nullptr;
    std::unique_ptr<Ui::History> m_ui;
    std::function<void()> m_emptied;
    std::function<void()> m_scan;
};
