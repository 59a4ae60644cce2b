#pragma once

#include <QDialog>
#include <QFont>

class QHBoxLayout;
class QLabel;
class QPushButton;

/// The feedback program's modal message box: a blue title band, an optional icon, a wrapped message and any of
/// seven buttons. Its own words are English and do not come from the language file.
class CMessageBox : public QDialog
{
    Q_OBJECT

public:
    /// The buttons, by the bit that shows each and the result it gives.
    enum Button {
        Cancel = 0x400000,
        No = 0x10000,
        Logout = 0x100,
        Ok = 0x400,
        Retry = 0x80000,
        Exit = 0x40000,
        Yes = 0x4000,
        TitleClose = 0x200000,
    };

    /// Icon types 1 information, 2 caveat, 3 error and 4 doubt; any other shows none.
    CMessageBox(QWidget *parent, int iconType, int buttons, const QString &caption, const QString &text);

    void setIconType(int type);
    /// The layout is made for the first text.
    void setText(const QString &text);
    /// Shows the buttons of the set; it hides none.
    void setButtons(int buttons);

    [[nodiscard]] static int textPixelWidth(const QFont &font, const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    /// Nothing beyond the dialog's own: the box is laid out before it shows.
    void showEvent(QShowEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private slots:
    void SltCancelBtn();

private:
    void layOut();
    void applyButtonsAndIcon();
    void end(int result);

    int m_iconType;
    int m_buttons;
    QString m_caption;
    QString m_text;
    bool m_laidOut = false;
    QFont m_font;
    QLabel *m_iconLabel;
    QLabel *m_textLabel;
    QHBoxLayout *m_titleRow;
    QHBoxLayout *m_buttonRow;
    std::vector<std::pair<int, QPushButton *>> m_buttonWidgets;
};
