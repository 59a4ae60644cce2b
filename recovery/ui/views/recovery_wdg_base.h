#pragma once

#include "recovery/backup/recovery_category.h"
#include "recovery/ui/views/export/export_runner.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CustomHeaderView;
class QAbstractItemView;
class QBoxLayout;
class QCheckBox;
class QListWidget;
class QMenu;
class QPushButton;
class QTableWidget;
class RecoveryMenuLabel;
class Sqlite3Base;
struct RecordHead;

/// The records of one category, as the export hands them over.
template <class Record>
[[nodiscard]] std::vector<const Record *> recordsAs(const std::vector<RecordHead *> &records)
{
    std::vector<const Record *> typed;
    typed.reserve(records.size());
    for (RecordHead *record : records)
        typed.push_back(static_cast<const Record *>(record));
    return typed;
}

/// The common ground of the paged category views: the top bar with the filter and the export button, the pages of
/// rows that the filter lets through, the ticks and their count, and the export of what is ticked.
class RecoveryWdgBase : public QWidget
{
    Q_OBJECT

public:
    /// Which records the filter shows, by the index of its menu entry.
    enum Filter { FilterAll = 0, FilterDeleted = 1, FilterExisting = 2 };

    explicit RecoveryWdgBase(QWidget *parent = nullptr);
    ~RecoveryWdgBase() override;

    /// Takes the category's reader, from any thread; from another one it waits for the GUI thread to take it. The
    /// view shows its records when it is next shown.
    void setReader(Sqlite3Base *reader);
    [[nodiscard]] bool hasReader() const { return readerLoaded; }
    /// Shows the view, filling its first page the first time.
    void showView();
    /// Back to the empty view without a reader, on the way home.
    void reset();
    /// Shows the records again from the first page, in the current language, with no filter and nothing ticked; a
    /// view that shows no row yet fills its first page when it is next shown. Nothing while an export runs.
    void refresh();

    [[nodiscard]] Recovery recoveryCategory() const { return category; }
    [[nodiscard]] bool isExporting() const { return exporting; }
    [[nodiscard]] int shownRecordCount() const { return shownCount; }
    /// The pages of rows shown so far, and the menu's text of the filter in force.
    [[nodiscard]] int pagesShown() const { return (shownCount + pageSize - 1) / pageSize; }
    [[nodiscard]] QString currentFilterText() const { return filterText(filterIndex); }
    [[nodiscard]] int selectedRecordCount() const { return selectedCount; }
    [[nodiscard]] QMenu *menu() const { return filterMenu; }

    /// The select-all box's state for `selected` of `total` records.
    [[nodiscard]] static Qt::CheckState selectionState(int selected, int total);
    /// The export folder's look of the button: blue when it can export, grey when not.
    static void setExportEnabled(QPushButton *button, bool enabled);
    /// The export button of a view's top bar, not yet enabled.
    [[nodiscard]] static QPushButton *makeExportButton(QWidget *parent);
    /// The system's text for an error number, empty for a number it has no text for.
    [[nodiscard]] static std::wstring systemErrorText(int code);
    /// Applies the filter of the menu entry that sent it, or the filter in force again when no entry did. The entries
    /// are connected to it by address: as a meta-object slot, the forms' connection by name would look for a child
    /// "btnMenu" that the views do not have, and warn each time a view is built.
    void on_btnMenu_clicked();

signals:
    void loadingFinished(Recovery category, int recordCount);

public slots:
    void onScrollBarToBottom();
    void onCkBoxClicked(bool checked);
    void on_btnVMenu_clicked();
    void on_btnExport_clicked();

protected:
    /// Adds one record's row with its widgets; while `buildingRow` is set, gives that row, which is already there,
    /// its widgets again.
    virtual void appendItem(RecordHead *record) = 0;
    /// Takes the widgets of a row away; its item and texts stay.
    virtual void dropRowWidgets(int row) = 0;
    /// Adds the rows of a page's records at once, before `appendItem` gives them their widgets, where the view can;
    /// returns whether it did.
    virtual bool addPageRows(const std::vector<RecordHead *> &records);
    /// Removes every row; only while `clearing` is set.
    virtual void clearItems() = 0;
    virtual void showItemDetail(RecordHead *record);
    /// Runs once the reader is taken, before the view reports its count; nothing by default.
    virtual void onReaderSet();
    /// How the category exports.
    [[nodiscard]] virtual ExportJob<RecordHead> exportJob() const = 0;

    /// The texts of the top bar and the selection in the current language; views add their own.
    virtual void retranslate();
    /// Builds the shown rows again under the filter in force, clearing the ticks, for rows whose cells hold
    /// translated words. Nothing before the first page or while an export walks the records.
    void refillRows();

    /// The first page of all records, or of the deleted or existing ones only, after the rows are removed.
    void fillFirstPage();
    void fillFilteredPage(bool deleted);
    /// The filter menu with its three entries, and their texts in the current language.
    void initFilterMenu();
    void retranslateFilterMenu();

    /// Builds the top bar: the filter label with its arrow, a stretch and the export button.
    QBoxLayout *buildTopBar(QWidget *parent);
    /// Takes the top bar from the view's form: "lblTitle", "btnVMenu" and "btnExport", whose buttons the form
    /// connects by their names.
    void takeTopBar();
    /// Makes the filter menu and runs `retranslate` now and after each language change.
    void finishSetUp(QAbstractItemView *pagedView);

    /// The check box of a record's row, ticked as the record and counted when clicked.
    QCheckBox *addRowCheckBox(RecordHead *record, QWidget *parent, const QString &first = {},
                              const QString &second = {});
    void onItemChecked(RecordHead *record, bool checked);
    /// The same, under the name that the reminders, bookmarks and voice memo views give it.
    void onRowCheckClicked(RecordHead *record, bool checked) { onItemChecked(record, checked); }
    /// Which of the two the rows' boxes run.
    void (RecoveryWdgBase::*rowCheckHandler)(RecordHead *record, bool checked) = &RecoveryWdgBase::onItemChecked;

    [[nodiscard]] bool passesFilter(const RecordHead *record) const;
    [[nodiscard]] int filteredTotal() const;
    [[nodiscard]] static QString filterText(int index);

    std::shared_ptr<Sqlite3Base> reader;
    CustomHeaderView *headerView = nullptr;
    QMenu *filterMenu = nullptr;
    RecoveryMenuLabel *filterLabel = nullptr;
    QPushButton *menuButton = nullptr;
    QPushButton *exportButton = nullptr;
    QCheckBox *selectAllBox = nullptr;
    QWidget *detailPane = nullptr;
    bool filterActive = false;
    bool wantDeleted = false;
    bool clearing = false;
    bool listMode = false;
    bool readerLoaded = false;
    bool firstPageShown = false;
    bool exporting = false;
    int selectedCount = 0;
    int filterScanPos = 0;
    int pageSize = 30;
    int totalCount = 0;
    int filterIndex = FilterAll;
    int shownCount = 0;
    Recovery category = Recovery::Contacts;
    QString headerCheckText;
    QListWidget *listWidget = nullptr;
    QTableWidget *tableWidget = nullptr;
    /// The row whose widgets `appendItem` builds again, or -1 while it adds rows.
    int buildingRow = -1;
    /// The height of every row.
    int rowPitch = 40;
    /// Whether the row that `appendItem` adds gets its widgets now: a row far from the screen gets them once near.
    bool rowWidgetsWanted = true;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyFilter(int index);
    void fillPages();
    void removeRows();
    void appendNextPage();
    /// Adds pages while the rows do not fill the view, so that a tall window still reaches every record.
    void fillUntilScrollable();
    void showFirstDetail();
    /// Only the rows on screen and a page on either side hold widgets: a widget in every row would make each row
    /// added and each step scrolled cost more than the one before.
    void placeRowWidgets();
    /// The first and the last row that hold widgets: those on screen and a page on either side.
    [[nodiscard]] std::pair<int, int> nearRows() const;
    void updateSelectionText();
    [[nodiscard]] std::vector<RecordHead *> selectedRecords() const;

    QAbstractItemView *m_pagedView = nullptr;
    std::vector<std::pair<QPointer<QCheckBox>, RecordHead *>> m_rowBoxes;
    /// The record of each row, and the rows that hold widgets now.
    std::vector<RecordHead *> m_rowRecords;
    std::set<int> m_builtRows;
};
