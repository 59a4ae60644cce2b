#pragma once

#include <QTextEdit>

class SuspendedScrollBar;

/// The read-only text of a note, with the overlay scroll bar that shows while the mouse is over it.
class NoteEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit NoteEdit(QWidget *parent = nullptr);

public slots:
    void slt_valueChange_widget(int value);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    SuspendedScrollBar *m_bar;
};
