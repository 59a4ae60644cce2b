#pragma once

#include "recovery/ui/search/records/wx_msg_record.h"

class QLabel;
class QTextBrowseHighlight;

/// A matched text message (types 1 and -1): a bubble with the text, its matches marked.
class WxTextMsg : public WxMsgRecord
{
public:
    WxTextMsg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk);
    ~WxTextMsg() override;

    /// The text as typed: a received chat-room message without its sender prefix; NUL characters become blanks.
    [[nodiscard]] static QString messageText(const WxChatMsg &message, const WxSession &session);
    /// The text with every kind of line break ("\r\n", a lone "\r", U+2028, U+2029) written as "\n", and U+FDD0 and
    /// U+FDD1 as U+FFFD: the bubble's width is measured by font metrics, which break only on "\n", and the text is
    /// shown in a text view, which breaks on all of them.
    [[nodiscard]] static QString withPlainLineBreaks(QString text);

    QString text() const override { return content; }
    void paint(QPainter *painter) override;
    void layout(int top) override;
    void createWidgets() override;
    void destroyWidgets() override;

    [[nodiscard]] QTextBrowseHighlight *textViewWidget() const { return textView; }
    [[nodiscard]] QLabel *locateWidget() const { return locateLabel; }

protected:
    /// A bubble record that shows another text of the message.
    WxTextMsg(const WxChatMsg &message, ChatBubbleStyle *style, WxSession *session, int indexInTalk, QString shown);

private:
    /// Where the bubble of the last layout is drawn: as wide as font metrics measure the text, as tall as its view.
    /// Its size is measured once a width, as a long text takes long to measure.
    [[nodiscard]] QRect bubble() const;

    QSize bubbleSize;
    QTextBrowseHighlight *textView = nullptr;
    QLabel *locateLabel = nullptr;
    QString content;
};
