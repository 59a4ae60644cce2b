#pragma once

#include "recovery/ui/chat/messages/wrapped_text.h"
#include "recovery/ui/search/records/wx_msg_record.h"

/// A matched system message: its text centred in grey under the date, without head picture or link.
class WxSysMsg : public WxMsgRecord
{
public:
    QString text() const override { return content; }
    void paint(QPainter *painter) override;
    void layout(int top) override;

protected:
    WxSysMsg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk, QString shown);

private:
    QString content;
    /// The text as drawn, laid out once a width: a paint draws only the lines that show.
    WrappedText shownText;
};
