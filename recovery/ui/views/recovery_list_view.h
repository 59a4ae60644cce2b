#pragma once

#include "recovery/ui/views/recovery_wdg_base.h"

#include <string>

class QHBoxLayout;
class QListWidgetItem;
class SuspendedScrollBar_ListWidget;

/// A paged view with a narrow list of records on the left, a select-all box above it and the shown record's detail
/// on the right (calendar, contacts, notes).
class RecoveryListView : public RecoveryWdgBase
{
    Q_OBJECT

public:
    /// The orange of a deleted record and the grey of an existing one, as "r, g, b".
    [[nodiscard]] static QString recordColour(const RecordHead *record);
    /// The views' label look: the font at that pixel size in a colour "r, g, b".
    [[nodiscard]] static QString textStyle(int pixelSize, const QString &colour);
    /// The text on one line: each line break becomes a blank, so that the words on either side stay apart.
    [[nodiscard]] static QString singleLine(const std::string &utf8);
    /// A text cut at the right to that width in the views' font of that pixel size.
    [[nodiscard]] static QString elided(const QString &text, int pixelSize, int width);

public slots:
    void onLstClicked(QListWidgetItem *item);

protected:
    /// The view makes its form, by `buildForm` or by its own form class, takes it with `takeForm` and then gives it
    /// its detail pane.
    explicit RecoveryListView(QWidget *parent);
    ~RecoveryListView() override;

    /// The form in code, for a view without a form class of its own: the bar, the select-all box and the list.
    void buildForm(const QString &listName);
    /// Takes the select-all box "ckSeleAll", the list of that name, at most that wide, and from a form class the top
    /// bar too, and sets them up.
    void takeForm(bool fromUi, const QString &listName, int listWidth);

    /// The select-all box's look.
    void applyStyles();
    /// Puts the detail pane beside the list, unless the form has it there, and finishes the set-up.
    void setDetailPane(QWidget *pane);

    /// Adds a row for the record: its check box, then what the view lays into the returned layout.
    QHBoxLayout *addRow(RecordHead *record);
    /// A row of the record's title, elided, and a date cut at its first blank.
    void addTitleDateRow(RecordHead *record, const QString &title, const QString &date);

    void clearItems() override;
    void dropRowWidgets(int row) override;
    bool addPageRows(const std::vector<RecordHead *> &records) override;

    SuspendedScrollBar_ListWidget *list = nullptr;

private:
    QHBoxLayout *m_body = nullptr;
};
