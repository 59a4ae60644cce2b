#include "recovery/ui/widgets/suspended_scroll_bar.h"

#include <QAbstractItemView>
#include <QEvent>

namespace {

constexpr int barWidth = 8;
constexpr double pageStepShare = 0.75;
constexpr double bottomShare = 0.75;

QString paddingOfType(int paddingType)
{
    constexpr int tablePadding = 1;
    constexpr int flushPadding = 3;
    switch (paddingType) {
    case tablePadding: return QStringLiteral("padding-top: 41px;");
    case flushPadding: return QStringLiteral("padding-top: 0px;");
    default: return QStringLiteral("padding-top: 1px;");
    }
}

} // namespace

SuspendedScrollBar::SuspendedScrollBar(int paddingType, Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(parent)
{
    setOrientation(orientation);
    setStyleSheet(styleSheetWithPadding(paddingOfType(paddingType)));
    setRange(0, 0);
    hide();
}

QString SuspendedScrollBar::styleSheetWithPadding(const QString &paddingTop)
{
    return QStringLiteral(
               "QScrollBar{border:none;background:transparent;}"
               "QScrollBar:vertical{width:8px;background:transparent; /* rgba(0,0,0,0%)*/margin:0px,0px,0px,0px;"
               "%1padding-bottom:0px;}"
               "QScrollBar::handle:vertical{width:8px;background:rgba(0,0,0,10%);border-radius:4px;min-height:60;}"
               "QScrollBar::handle:vertical:hover{width:8px;background:rgba(0,0,0,20%);border-radius:4px;"
               "min-height:60;}"
               "QScrollBar::add-line:vertical{height:0px;width:0px;subcontrol-position:bottom;}"
               "QScrollBar::sub-line:vertical{height:0px;width:0px;subcontrol-position:top;}"
               "QScrollBar::add-line:vertical:hover{height:0px;width:0px;subcontrol-position:bottom;}"
               "QScrollBar::sub-line:vertical:hover{height:0px;width:0px;subcontrol-position:top;}"
               "QScrollBar::sub-page:vertical{background: none;}QScrollBar::add-page:vertical{background: none;}")
        .arg(paddingTop);
}

SuspendedScrollBar *SuspendedScrollBar::overItemView(int paddingType, QAbstractItemView *view)
{
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *bar = new SuspendedScrollBar(paddingType, Qt::Vertical, view);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, bar, &SuspendedScrollBar::slt_valueChange_scrollBar);
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, bar, &SuspendedScrollBar::slt_rangeChanged);
    view->installEventFilter(bar);
    return bar;
}

bool SuspendedScrollBar::isPastThreeQuarters(int value, const QScrollBar *viewBar)
{
    return value > static_cast<int>(bottomShare * viewBar->maximum());
}

bool SuspendedScrollBar::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize: placeAtRightEdge(static_cast<QWidget *>(watched)->size()); break;
    case QEvent::Enter:
        if (!m_suppressed && maximum() > 0)
            show();
        break;
    case QEvent::Leave: hide(); break;
    default: break;
    }
    return false;
}

void SuspendedScrollBar::placeAtRightEdge(QSize widgetSize)
{
    setGeometry(widgetSize.width() - barWidth, 1, barWidth, widgetSize.height() - 2);
}

void SuspendedScrollBar::slt_valueChange_scrollBar(int value)
{
    setValue(value);
}

void SuspendedScrollBar::slt_rangeChanged(int, int max)
{
    setRange(0, max);
    setPageStep(static_cast<int>((max + height()) * pageStepShare));
    if (max < 1)
        hide();
}
