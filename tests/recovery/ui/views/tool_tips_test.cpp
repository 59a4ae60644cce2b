#include "recovery/backup/readers/address_book.h"
#include "recovery/backup/readers/book_marks.h"
#include "recovery/backup/readers/calendar.h"
#include "recovery/backup/readers/call_history.h"
#include "recovery/ui/views/calendar_dlg.h"
#include "recovery/ui/views/calls_dialog.h"
#include "recovery/ui/views/contacts.h"
#include "recovery/ui/views/export/export_dlg.h"
#include "recovery/ui/views/safari_dlg.h"
#include "tests/recovery/ui/views/list_reader.h"
#include "tests/support/widgets.h"

#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

/// Text from the phone that a rich-text tool tip would turn into a picture read from disk and bold type.
const std::string markup = "<img src=/some/file> <b>bold</b> & more";

/// The tool tips of a view, its widgets' and its table cells', as they are shown, without the cells' padding.
QStringList shownToolTips(QWidget &view)
{
    QStringList tips;
    for (const QWidget *widget : view.findChildren<QWidget *>())
        tips << shownToolTip(widget->toolTip()).trimmed();
    for (const QTableWidget *table : view.findChildren<QTableWidget *>())
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                if (const QTableWidgetItem *item = table->item(row, column))
                    tips << shownToolTip(item->toolTip()).trimmed();
    return tips;
}

template <class View, class Record>
std::unique_ptr<QWidget> shown(std::vector<Record> records)
{
    auto view = std::make_unique<View>();
    view->setReader(new ListReader<Record>(std::move(records)));
    view->resize(900, 668);
    view->showView();
    return view;
}

} // namespace

TEST(PhoneText, ToolTipsShowItAsItIsInEveryView)
{
    const QString text = QString::fromStdString(markup);
    CalendarEventRecord event;
    event.summary = event.location = event.description = markup;
    CallRecord call;
    call.callType = "0";
    call.name = call.number = markup;
    call.location = "0";
    call.duration = "0";
    ContactRecord contact;
    contact.name = markup;
    contact.phones = {{"_$!<Mobile>!$_", markup}};
    contact.thumbnail = "-";
    BookmarkRecord bookmark;
    bookmark.title = bookmark.url = markup;

    // Rows, detail panes and table cells each carry the text at least once.
    const std::pair<std::unique_ptr<QWidget>, int> views[] = {
        {shown<CalendarDlg>(std::vector{event}), 3},
        {shown<CallsDialog>(std::vector{call}), 1},
        {shown<Contacts>(std::vector{contact}), 2},
        {shown<SafariDlg>(std::vector{bookmark}), 2},
    };
    for (const auto &[view, carriers] : views) {
        const QStringList tips = shownToolTips(*view);
        EXPECT_GE(tips.count(text), carriers) << view->metaObject()->className();
        for (const QString &tip : tips)
            EXPECT_FALSE(tip.contains("bold") && tip != text)
                << view->metaObject()->className() << ": " << tip.toStdString();
    }
}

TEST(PhoneText, TheExportResultShowsTheChosenFolderAsItIs)
{
    const QString folder = "/home/me/" + QString::fromStdString(markup);
    ExportDlg dialog;
    dialog.showResult(folder, 1, 0, {});
    EXPECT_EQ(shownToolTip(child<QLabel>(&dialog, "lblTxt2")->toolTip()), folder);
}
