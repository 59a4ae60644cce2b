#pragma once

#include <QComboBox>

/// The drop-down boxes of the chat page: a popup as wide as the longest item, and no hover look right after the
/// popup closes, until the mouse comes back.
class WxFilterComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit WxFilterComboBox(QWidget *parent = nullptr);

    /// Sizes the popup to the longest item, at least the minimum popup width.
    void fitWidth();
    void setMinPopupWidth(int width) { m_minPopupWidth = width; }

    void showPopup() override;
    void hidePopup() override;

protected:
    void enterEvent(QEvent *event) override;

private:
    int m_characterWidth = 9;
    int m_minPopupWidth = 120;
    bool m_closed = false;
};
