#pragma once

#include "recovery/ui/views/recovery_wdg_base.h"

#include <QStringList>

#include <vector>

class SuspendedScrollBar_TableWidget;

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

protected:
    RecoveryTableView(QWidget *parent, std::vector<Column> columns, const char *checkText);
    ~RecoveryTableView() override;

    /// Adds a row: the check box in the first cell, styled by `first` and `second`, then the texts in one colour.
    void addTableRow(RecordHead *record, const QStringList &texts, const QColor &colour, const QString &first,
                     const QString &second);
    /// Blanks that keep the first cell's text clear of its check box: `chinese` of them under a Chinese locale.
    [[nodiscard]] static QString leadingBlanks(int chinese, int other);

    void clearItems() override;
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

    SuspendedScrollBar_TableWidget *table = nullptr;

private:
    void setupTable();

    std::vector<Column> m_columns;
    const char *m_checkText;
};
