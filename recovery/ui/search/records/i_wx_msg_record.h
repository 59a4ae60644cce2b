#pragma once

#include <QString>

class QPainter;
class QRect;
class QWidget;

/// A matched chat message as the search results list shows it: it lays itself out, paints itself, and owns child
/// widgets only while it is visible.
class IWxMsgRecord
{
public:
    virtual ~IWxMsgRecord() = default;

    /// The searchable text.
    [[nodiscard]] virtual QString text() const { return {}; }
    virtual void paint(QPainter *) {}
    /// Places the record at a vertical offset of its host, measuring it when the host's width changed.
    virtual void layout(int) {}
    /// Creates the child widgets of a record that became visible.
    virtual void createWidgets() {}
    /// Deletes them once it scrolled out.
    virtual void destroyWidgets() {}

    [[nodiscard]] virtual QRect *rect() = 0;
    /// Whether the child widgets exist; the host reads and writes it.
    [[nodiscard]] virtual bool *widgetState() = 0;
    /// The chat message type.
    [[nodiscard]] virtual int type() const = 0;
    /// Where the host widget is kept; the host writes itself into it before it shows the record.
    [[nodiscard]] virtual QWidget **hostWidgetSlot() = 0;
};
