#pragma once

#include <QWidget>

class QLabel;
class QSearchBrowseDlg;

/// The chat side of the search results with a floating link over its top right corner that returns to the matched
/// messages.
class QWxMsgContextView : public QWidget
{
    Q_OBJECT

public:
    QWxMsgContextView(QWidget *parent, QSearchBrowseDlg *hostDialog);

    /// Shows the link at the view's current place on the screen; it stays there until called again.
    void placeReturnLink();
    [[nodiscard]] QLabel *returnLink() const { return m_returnLink; }

public slots:
    void on_returnClicked();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QLabel *m_returnLink;
    QSearchBrowseDlg *m_hostDialog;
};
