#pragma once

// The look of every row of a chat message list: fonts, colours, margins and the geometry that follows from the
// list's width. One style is shared by all rows of a list.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <array>

class ChatBubbleStyle
{
public:
    using Arrow = std::array<QPointF, 3>;

    ChatBubbleStyle();

    /// Sets the colours and metrics; the list calls it once, then `setWidth`.
    void init();
    void setWidth(int listWidth);

    /// The size a picture is shown at in a list of that height: no wider than a bubble's content, no higher than half
    /// the list.
    [[nodiscard]] QSize fitPicture(QSize size, int listHeight) const;

    QFont smallFont;
    QFont centredFont;
    QFont textFont;
    QFontMetrics textMetrics;
    QFontMetrics centredMetrics;
    QColor deletedTextColour;
    QColor sentBubbleColour;
    QColor receivedBubbleColour;
    QColor sentTextColour;
    QColor receivedTextColour;
    QColor centredTextColour;
    QColor senderNameColour;
    QColor backgroundColour;

    static constexpr int widthReserve = 3;
    static constexpr int timeRowHeight = 40;
    static constexpr int sideMargin = 8;
    static constexpr int topMargin = 12;
    static constexpr int cornerRadius = 4;
    static constexpr int headGap = 12;
    static constexpr int horizontalInset = 10;
    static constexpr int verticalInset = 10;
    static constexpr double arrowHeight = 12.0;
    static constexpr double arrowLength = 6.0;
    static constexpr int nameTop = 2;
    static constexpr int nameBottomGap = 2;
    static constexpr int nameReserve = 20;

    bool showOriginal = true;
    int contentWidth = 0;
    int headSize = 0;
    int headReserve = 0;
    int maximumContentWidth = 0;
    int centredRowWidth = 0;
    int textLineSpacing = 0;
    int nameLineBottom = 0;
    QRect senderNameRect;
    QRect leftHeadRect;
    QRect rightHeadRect;
    int leftBubbleX = 0;
    int rightBubbleEdge = 0;
    Arrow rightArrow{};
    Arrow leftArrowLowered{};
    Arrow leftArrow{};
    Arrow rightArrowLowered{};
    QPixmap defaultHeadPicture;

private:
    void computeMetrics();
    [[nodiscard]] Arrow shiftArrow(const Arrow &arrow) const;
};
