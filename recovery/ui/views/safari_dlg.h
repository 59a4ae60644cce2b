#pragma once

#include "recovery/ui/views/recovery_table_view.h"

#include <memory>
#include <vector>

struct BookmarkRecord;

namespace Ui {
class SafariDlg;
}

/// The browser's bookmarks as a table of titles and addresses, exported as one text file for all ticked ones.
class SafariDlg : public RecoveryTableView
{
    Q_OBJECT

public:
    explicit SafariDlg(QWidget *parent = nullptr);
    ~SafariDlg() override;

    /// The content of the export file of those bookmarks.
    [[nodiscard]] static QByteArray exportText(const std::vector<const BookmarkRecord *> &bookmarks);
    /// Writes one file for all those bookmarks into the folder; returns why it failed, empty when it was written.
    [[nodiscard]] static QString exportBookmarks(const QString &folder,
                                                 const std::vector<const BookmarkRecord *> &bookmarks);

protected:
    void appendItem(RecordHead *record) override;
    [[nodiscard]] ExportJob<RecordHead> exportJob() const override;

private:
    std::unique_ptr<Ui::SafariDlg> m_ui;
};
