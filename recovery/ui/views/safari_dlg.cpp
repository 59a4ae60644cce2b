#include "recovery/ui/views/safari_dlg.h"

#include "common/texts.h"
#include "common/translate.h"
#include "recovery/backup/readers/book_marks.h"
#include "recovery/ui/views/export/export_file.h"
#include "ui_safari_dlg.h"

#include <QColor>

namespace {

constexpr QColor deletedText(247, 149, 35);
constexpr QColor existingText(43, 43, 43);
const RecoveryTableView::RowBox bookmarkBox{{16, 16}, 10};

} // namespace

SafariDlg::SafariDlg(QWidget *parent)
    : RecoveryTableView(parent, {{T_NOOP("名称"), 50}, {T_NOOP("URL"), 50}}, T_NOOP("名称")),
      m_ui(std::make_unique<Ui::SafariDlg>())
{
    m_ui->setupUi(this);
    takeForm(true);
    category = Recovery::Safari;
    pageSize = 50;
    rowCheckHandler = &SafariDlg::onRowCheckClicked;
}

SafariDlg::~SafariDlg() = default;

void SafariDlg::appendItem(RecordHead *record)
{
    const auto &bookmark = *static_cast<BookmarkRecord *>(record);
    addTableRow(record, {leadingBlanks(7, 10, bookmarkBox) + toQString(bookmark.title), toQString(bookmark.url)},
                bookmark.deleted ? deletedText : existingText, bookmarkBox);
}

QByteArray SafariDlg::exportText(const std::vector<const BookmarkRecord *> &bookmarks)
{
    QString text;
    for (const BookmarkRecord *bookmark : bookmarks)
        text +=
            toQString(bookmark->title) + QStringLiteral("  |  ") + toQString(bookmark->url) + QStringLiteral("\n\n");
    return text.toUtf8();
}

QString SafariDlg::exportBookmarks(const QString &folder, const std::vector<const BookmarkRecord *> &bookmarks)
{
    return writeExportText(folder, T("Safari书签") + '-' + QString::number(bookmarks.size()), QStringLiteral(".txt"),
                           exportText(bookmarks))
        .error;
}

ExportJob<RecordHead> SafariDlg::exportJob() const
{
    ExportJob<RecordHead> job;
    job.category = T_NOOP("Safari书签");
    job.clickName = "export-Safari";
    job.usageCategory = "Deep-Safari Bookmarks";
    job.itemCount = reader ? reader->recordCount() : 0;
    job.writeAll = [](const std::vector<RecordHead *> &records, const QString &folder) {
        return exportBookmarks(folder, recordsAs<BookmarkRecord>(records));
    };
    return job;
}
