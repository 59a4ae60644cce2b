#pragma once

#include <QDialog>
#include <QMap>
#include <QPoint>

#include <memory>

namespace Ui {
class PromptDlg;
}

/// A caveat that an attachment is too large, dragged by its title bar.
class Prompt : public QDialog
{
    Q_OBJECT

public:
    explicit Prompt(QWidget *parent = nullptr);
    ~Prompt() override;

    /// Key 1 the title, 20 the message, 21 the button.
    void setTexts(const QMap<int, QString> &texts);
    void centerIn(const QRect &area);

public slots:
    void SltClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initWindow();
    void initSize();
    void initStyle();

    std::unique_ptr<Ui::PromptDlg> m_ui;
    bool m_dragging = false;
    QPoint dragOffset;
};
