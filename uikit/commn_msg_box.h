#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class CommnMsgBox;
}

/// The modal message box. Texts come translated and are shown as plain text; an empty line or button is hidden.
///
/// From left to right the buttons are `btn3`, `btn1` and the blue `btn2`. The result is the number of the button that
/// was pressed, and 2 when the box is closed in any other way.
class CommnMsgBox : public QDialog
{
    Q_OBJECT

public:
    /// What a program may change about all its boxes.
    struct Variant {
        /// The button that is never hidden: without a caption it reads "OK".
        int permanentButton = 1;
        /// Rules that follow the box's own, to give it other pictures.
        QString styleSheet;
    };
    static void setVariant(const Variant &variant);

    explicit CommnMsgBox(QWidget *parent = nullptr);
    ~CommnMsgBox() override;

    static int showMsg(const QString &text1, const QString &text2, const QString &btn1 = {}, const QString &btn2 = {},
                       const QString &btn3 = {});
    /// The same with a tick in place of the warning sign.
    static int showSuccessMsg(const QString &text1, const QString &text2, const QString &btn1 = {},
                              const QString &btn2 = {}, const QString &btn3 = {});
    /// A box with one button and a link to the help page for missing components.
    static int showLinkMsg(const QString &text1, const QString &text2, const QString &btn1, const QString &linkText);

    [[nodiscard]] static QString missingComponentsUrl();

    /// Fills the box and runs it.
    int execTexts(const QString &text1, const QString &text2, const QString &btn1, const QString &btn2,
                  const QString &btn3);

private slots:
    void on_btn1_clicked() { closeWith(1); }
    void on_btn2_clicked() { closeWith(2); }
    void on_btn3_clicked() { closeWith(3); }

private:
    void closeWith(int button);

    std::unique_ptr<Ui::CommnMsgBox> m_ui;
    int m_result = 2;
};
