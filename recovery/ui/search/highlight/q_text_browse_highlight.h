#pragma once

#include <QTextBrowser>

class WxMsgRecord;

/// The read-only text inside a record's bubble: the text exactly as typed, the keyword marked, no scrolling.
class QTextBrowseHighlight : public QTextBrowser
{
    Q_OBJECT

public:
    QTextBrowseHighlight(QWidget *parent, WxMsgRecord *record);

protected:
    /// The list around it scrolls, not the bubble.
    void wheelEvent(QWheelEvent *) override {}
};
