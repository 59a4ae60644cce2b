#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class ChatSearchRun;
class WxAccount;

namespace Ui {
class QSearchEntrance;
}

/// The search field of a chat page: a click opens the search popup under the page, and an accepted keyword is
/// searched in the account that the page shows.
class QSearchEntrance : public QWidget
{
    Q_OBJECT

public:
    QSearchEntrance(QWidget *parent, QWidget *hostPage);
    ~QSearchEntrance() override;

    /// The account of the host page's account box "cbWxAccounts"; null when it has none.
    [[nodiscard]] static WxAccount *currentAccount(const QWidget *hostPage);
    /// Where the popup opens: its right edge on the host page's, 20 pixels below its top.
    [[nodiscard]] QRect popupGeometry() const;

    /// True from the popup's opening until the search and its results have returned.
    [[nodiscard]] bool isSearching() const { return m_run != nullptr; }
    /// Ends the search that runs, closing its popup or its results; `afterwards` runs once the search has returned, at
    /// once when none runs. The host page leaves, and frees what the search reads, only through this.
    void endSearch(std::function<void()> afterwards = {});

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::unique_ptr<Ui::QSearchEntrance> m_ui;
    QWidget *m_hostPage;
    /// Shared with the search on the stack, which outlives this box when the page goes during it.
    std::shared_ptr<ChatSearchRun> m_run;
};
