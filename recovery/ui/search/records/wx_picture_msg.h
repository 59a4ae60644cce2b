#pragma once

#include "recovery/ui/search/records/wx_msg_record.h"

#include <QSize>

class QLabel;

/// A matched picture message (type 3): the picture, fitted, beside its sender.
class WxPictureMsg : public WxMsgRecord
{
public:
    WxPictureMsg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk);
    ~WxPictureMsg() override;

    void paint(QPainter *painter) override;
    void layout(int top) override;
    void createWidgets() override;
    void destroyWidgets() override;

    /// The thumbnail, else the full picture, else the picture of a missing one.
    [[nodiscard]] QPixmap loadPicture() const;
    /// The size the picture is shown at in the host.
    [[nodiscard]] QSize fitSize(QSize size) const;
    [[nodiscard]] QSize pictureSize() const { return {pictureWidth, pictureHeight}; }
    /// The picture as shown; null while the record is hidden or its picture is being read.
    [[nodiscard]] const QPixmap *shownPicture() const { return picture; }

private:
    /// The thumbnail, else the full picture; empty when neither exists.
    [[nodiscard]] QString pictureFile() const;
    [[nodiscard]] QRect pictureRect(QSize fitted) const;

    QPixmap *picture = nullptr;
    QLabel *locateLabel = nullptr;
    int pictureWidth = 0;
    int pictureHeight = 0;
};
