#include "recovery/ui/views/note_edit.h"

#include "recovery/ui/widgets/suspended_scroll_bar.h"

#include <QScrollBar>

namespace {

constexpr int barWidth = 8;
constexpr int barPadding = 2;

} // namespace

NoteEdit::NoteEdit(QWidget *parent) : QTextEdit(parent), m_bar(new SuspendedScrollBar(barPadding, Qt::Vertical, this))
{
    setContextMenuPolicy(Qt::NoContextMenu);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setReadOnly(true);
    m_bar->hide();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_bar, &SuspendedScrollBar::slt_valueChange_scrollBar);
    connect(m_bar, &QScrollBar::valueChanged, this, &NoteEdit::slt_valueChange_widget);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, m_bar, &SuspendedScrollBar::slt_rangeChanged);
}

void NoteEdit::slt_valueChange_widget(int value)
{
    verticalScrollBar()->setValue(value);
}

void NoteEdit::resizeEvent(QResizeEvent *event)
{
    m_bar->setGeometry(width() - barWidth, 1, barWidth, height() - 2);
    QTextEdit::resizeEvent(event);
}

void NoteEdit::enterEvent(QEvent *event)
{
    if (m_bar->maximum() > 0)
        m_bar->show();
    QTextEdit::enterEvent(event);
}

void NoteEdit::leaveEvent(QEvent *event)
{
    m_bar->hide();
    QTextEdit::leaveEvent(event);
}
