#pragma once

#include <QLabel>

/// A header cell of `CustomHeaderView`: its text on white between grey lines at the top and bottom, with a short
/// separator at its left edge unless it is the first cell. Clicks pass through it to the header.
class myLabel : public QLabel
{
    Q_OBJECT

public:
    explicit myLabel(QWidget *parent = nullptr);

    void setDrawLeftLine(bool draw) { m_drawLeftLine = draw; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_drawLeftLine = true;
};
