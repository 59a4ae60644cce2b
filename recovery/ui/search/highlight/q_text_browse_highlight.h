#pragma once

#include <QTextBrowser>

class WxMsgRecord;

/// The read-only text inside a record's bubble: the text exactly as typed, the keyword marked, no scrolling.
class QTextBrowseHighlight : public QTextBrowser
{
    Q_OBJECT

public:
    QTextBrowseHighlight(QWidget *parent, WxMsgRecord *record);

    /// The height of a view `width` pixels wide in `font` that shows the whole of `text`, laid out as the view lays
    /// out its own.
    [[nodiscard]] static int heightFor(const QString &text, const QFont &font, int width);

protected:
    /// The list around it scrolls, not the bubble.
    void wheelEvent(QWheelEvent *) override {}
};
