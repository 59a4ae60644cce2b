#include "recovery/ui/chat/messages/chat_bubble_style.h"

#include "recovery/wechat/records/wx_contact.h"

#include <algorithm>
#include <cstdint>

namespace {

QFont bubbleFont(int points)
{
    return QFont(QStringLiteral("Microsoft Yahei"), points);
}

} // namespace

ChatBubbleStyle::ChatBubbleStyle()
    : smallFont(bubbleFont(7)),
      centredFont(bubbleFont(9)),
      textFont(bubbleFont(10)),
      textMetrics(textFont),
      centredMetrics(centredFont)
{
}

void ChatBubbleStyle::init()
{
    deletedTextColour = QColor(QStringLiteral("#fe815b"));
    sentBubbleColour = QColor(QStringLiteral("#98e165"));
    receivedBubbleColour = Qt::white;
    sentTextColour = QColor(0, 20, 0);
    receivedTextColour = QColor(20, 20, 20);
    centredTextColour = QColor(160, 160, 160);
    senderNameColour = QColor(100, 100, 100);
    backgroundColour = QColor(242, 242, 242);
    computeMetrics();
}

void ChatBubbleStyle::computeMetrics()
{
    textLineSpacing = textMetrics.lineSpacing();
    nameLineBottom = nameTop + QFontMetrics(smallFont).lineSpacing() + nameBottomGap;
    headSize = textLineSpacing + 2 * verticalInset;
    leftHeadRect = QRect(sideMargin, topMargin, headSize, headSize);
    headReserve = headSize;
    leftBubbleX = sideMargin + headSize + headGap;
    const double centre = topMargin + headSize / 2.0;
    leftArrow = {QPointF(leftBubbleX - arrowLength, centre), QPointF(leftBubbleX, centre - arrowHeight / 2),
                 QPointF(leftBubbleX, centre + arrowHeight / 2)};
    leftArrowLowered = shiftArrow(leftArrow);
    defaultHeadPicture = defaultHeadImage();
}

void ChatBubbleStyle::setWidth(int listWidth)
{
    contentWidth = listWidth - widthReserve;
    maximumContentWidth = contentWidth - (sideMargin + headSize + headGap + 2 * horizontalInset + headReserve);
    centredRowWidth = contentWidth - 2 * sideMargin - headSize;
    senderNameRect = QRect(leftBubbleX, nameTop, contentWidth - sideMargin - headSize - headGap - nameReserve,
                           nameLineBottom - nameTop);
    rightHeadRect = QRect(contentWidth - sideMargin - headSize, topMargin, headSize, headSize);
    rightBubbleEdge = rightHeadRect.x() - headGap;
    rightArrow = {QPointF(rightBubbleEdge + arrowLength, leftArrow[0].y()), QPointF(rightBubbleEdge, leftArrow[1].y()),
                  QPointF(rightBubbleEdge, leftArrow[2].y())};
    rightArrowLowered = shiftArrow(rightArrow);
}

QSize ChatBubbleStyle::fitPicture(QSize size, int listHeight) const
{
    // Sizes come from the phone: 64-bit arithmetic, so that no product overflows.
    std::int64_t width = size.width();
    std::int64_t height = size.height();
    const std::int64_t widest = std::max(maximumContentWidth, 1);
    if (width > widest) {
        height = height * widest / width;
        width = widest;
    }
    const std::int64_t highest = std::max(listHeight / 2, 1);
    if (height > highest) {
        width = width * highest / height;
        height = highest;
    }
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

ChatBubbleStyle::Arrow ChatBubbleStyle::shiftArrow(const Arrow &arrow) const
{
    Arrow lowered = arrow;
    for (QPointF &point : lowered)
        point.ry() += nameLineBottom - topMargin;
    return lowered;
}
