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

/// A tool tip that shows outside text as it is, whatever markup it holds, and at most `longestToolTip` characters
/// of it: one of any length would be laid out whole, in a window taller than any screen.
/// A word longer than `longestUnbrokenWord` may break between any two of its characters, so that the tip stays as
/// narrow as its wrapping makes other text.
[[nodiscard]] QString plainToolTip(const QString &text);
inline constexpr int longestToolTip = 1000;
inline constexpr int longestUnbrokenWord = 40;

/// The text with a zero-width space, where a line may break, before each character of a word that follows its first
/// `longestUnbrokenWord` units; a character made of several units is never split, and nothing else changes.
[[nodiscard]] QString breakableWords(const QString &text);
inline constexpr QChar zeroWidthSpace{0x200B};

/// The text elided to `width` as `QFontMetrics::elidedText` does it, having measured only as many characters at
/// each end as that width can show, so that a text of any length costs what a short one does.
[[nodiscard]] QString elidedText(const QFontMetrics &metrics, const QString &text, Qt::TextElideMode mode, int width);

/// The part of a text that `width` pixels can show at most, in whatever font, with more characters than would fit,
/// so that whoever elides it to that width ends with what the whole text would give, at the cost of a short one.
/// Marks, joiners and other characters drawn in no room of their own are not counted as characters that fit.
[[nodiscard]] QString showablePart(const QString &text, Qt::TextElideMode mode, int width);
