#pragma once

#include <QLabel>

/// A one-line, plain-text label that never clips: a text too long for it ends in "…" and becomes its tool tip.
/// `text()` stays the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QString shownText() const;
};

/// A tool tip that shows outside text as it is, whatever markup it holds.
[[nodiscard]] QString plainToolTip(const QString &text);
