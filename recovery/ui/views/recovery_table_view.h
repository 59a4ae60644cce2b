#pragma once

#include "recovery/ui/views/recovery_wdg_base.h"

#include <QStringList>

#include <vector>

class QTableWidget;
class SuspendedScrollBar_TableWidget;

/// Lays out the table's header and scroll bars again, so that the scroll range follows the rows just added.
void updateTableGeometries(QTableWidget *table);

/// A paged view that shows its records as the rows of a table, with the select-all box in the header's first cell
/// (calls, bookmarks, voice memos).
class RecoveryTableView : public RecoveryWdgBase
{
    Q_OBJECT

public:
    /// One column by its untranslated header and its share of the table's width, in hundredths.
    struct Column {
        const char *header;
        int hundredths;
    };

    /// Where a row's check box lies in its first cell.
    struct RowBox {
        QSize size;
        int leftMargin = 0;
    };

protected:
    /// The view makes its form, by `buildForm` or by its own form class, then takes it with `takeForm`.
    RecoveryTableView(QWidget *parent, std::vector<Column> columns, const char *checkText);
    ~RecoveryTableView() override;

    /// The form in code, for a view without a form class of its own.
    void buildForm();
    /// Takes the table "tbShow", and from a form class the top bar too, and sets them up.
    void takeForm(bool fromUi);

    /// Adds a row: the check box in the first cell, styled by `first` and `second`, then the texts in one colour.
    /// Returns the row's index. While `buildingRow` is set, it gives that row its check box again; a row added while
    /// `rowWidgetsWanted` is not set gets its texts alone.
    int addTableRow(RecordHead *record, const QStringList &texts, const QColor &colour, const RowBox &box,
                    const QString &first = {}, const QString &second = {});
    /// The blanks before a first cell's text: `chinese` of them under a Chinese locale, `other` else, and more where
    /// the font's blank is too narrow to clear the box.
    [[nodiscard]] static QString leadingBlanks(int chinese, int other, const RowBox &box);

    void clearItems() override;
    void dropRowWidgets(int row) override;
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

    SuspendedScrollBar_TableWidget *table = nullptr;

    /// The table's looks, header and columns; the call history knows it as `setupTable`.
    void initTable();
    void setupTable() { initTable(); }

private:
    std::vector<Column> m_columns;
    const char *m_checkText;
};
