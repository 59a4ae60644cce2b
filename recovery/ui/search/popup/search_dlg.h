#pragma once

#include "recovery/ui/search/engine/search_request.h"

#include <QDialog>

#include <memory>

namespace Ui {
class SearchDlg;
}

/// The search popup: five kinds of search on tabs, the keyword, and the earlier searches. It is accepted with a
/// checked keyword or a history link, and then holds the request to run.
class SearchDlg : public QDialog
{
    Q_OBJECT

public:
    /// The longest keyword; longer input is cut while typing.
    static constexpr int maximumKeywordLength = 20;

    explicit SearchDlg(QWidget *parent = nullptr);
    ~SearchDlg() override;

    /// The request accepted last.
    SearchRequest request;

public slots:
    void on_tabWidgetSearchType_currentChanged(int index);
    void on_searchButton_clicked();
    void on_lineEditSearch_textChanged();

private:
    void acceptRequest(const SearchRequest &accepted);

    std::unique_ptr<Ui::SearchDlg> m_ui;
};
