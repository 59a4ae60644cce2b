#pragma once

#include <QWidget>

#include <memory>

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

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::unique_ptr<Ui::QSearchEntrance> m_ui;
    QWidget *m_hostPage;
};
