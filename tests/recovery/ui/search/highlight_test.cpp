#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/search/highlight/highlight_painting.h"
#include "recovery/ui/search/highlight/keyword_match.h"
#include "recovery/ui/search/highlight/q_text_browse_highlight.h"
#include "recovery/ui/search/records/wx_text_msg.h"
#include "recovery/ui/search/results/q_search_list_view.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_chat_msg.h"
#include "recovery/wechat/records/wx_session.h"

#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

MatchRanges matches(const QString &text, const QString &keyword)
{
    MatchRanges ranges;
    collectMatches(text, keywordExpression(keyword), ranges);
    return ranges;
}

/// The highlighted stretches of a text view, as positions in its whole text.
MatchRanges highlighted(const QTextBrowseHighlight &view)
{
    MatchRanges ranges;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            if (range.format.background().color() == QColor(253, 207, 24))
                ranges.push_back({block.position() + range.start, block.position() + range.start + range.length});
    return ranges;
}

class TextRecord : public testing::Test
{
protected:
    TextRecord()
    {
        style.init();
        style.setWidth(500);
        list.resize(500, 400);
        chat.contact.userName = "wxid_peer";
    }

    /// A text record of the list, matched like the search matches it.
    std::unique_ptr<WxTextMsg> record(const std::string &content, const QString &keyword, int des = 1)
    {
        WxChatMsg message;
        message.Type = 1;
        message.Des = des;
        message.Message = content;
        auto made = std::make_unique<WxTextMsg>(message, &style, &chat, 0);
        collectMatches(made->text(), expression = keywordExpression(keyword), made->textRanges);
        list.keywordRegex = &expression;
        *made->hostWidgetSlot() = &list;
        return made;
    }

    ChatBubbleStyle style;
    WxSession chat;
    QSearchListView list;
    QRegularExpression expression;
};

} // namespace

TEST(KeywordMatch, IsLiteralCaseSensitiveAndWithoutOverlaps)
{
    const struct {
        const char *text;
        const char *keyword;
        MatchRanges ranges;
    } cases[] = {
        {"aaa", "aa", {{0, 2}}},
        {"a.b axb", "a.b", {{0, 3}}},
        {"Key key", "key", {{4, 7}}},
        {"(1+1)*2 [x]{y}", "(1+1)*2 [x]{y}", {{0, 14}}},
        {"a\\b^c$|d?", "\\b^c$|d?", {{1, 9}}},
        // Positions count UTF-16 units: an emoji takes two.
        {"\xF0\x9F\x98\x80key", "key", {{2, 5}}},
        {"abc", "d", {}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(matches(QString::fromUtf8(test.text), QString::fromUtf8(test.keyword)), test.ranges);
    }
    EXPECT_EQ(escapeRegexKeyword(QStringLiteral("\\$()*+.[?^{|]}")),
              QStringLiteral("\\\\\\$\\(\\)\\*\\+\\.\\[\\?\\^\\{\\|]}"));
}

TEST(KeywordMatch, ATextWithALoneSurrogateStillMatchesWhereItWas)
{
    // A half of a pair left alone by a damaged record.
    for (const char16_t half : {u'\xD83D', u'\xDE00'}) {
        const QString text = QStringLiteral("key") + QChar(half) + QStringLiteral("key");
        EXPECT_EQ(matches(text, QStringLiteral("key")), (MatchRanges{{0, 3}, {4, 7}})) << int(half);
    }
}

TEST(KeywordMatch, PositionsBeyondSixteenBitsStayExact)
{
    const QString text = QString(40000, u'x') + QStringLiteral("key");
    EXPECT_EQ(matches(text, QStringLiteral("key")), (MatchRanges{{40000, 40003}}));
}

TEST(KeywordMatch, AKeywordTooLongForAnExpressionIsStillFoundLiterally)
{
    // Far past what one expression can hold, with operators in it that must stay literal.
    const QString keyword = QString(40000, u'a') + QStringLiteral("(.*)");
    const QString text = QStringLiteral("x") + keyword + QStringLiteral("y") + keyword;
    EXPECT_EQ(matches(text, keyword), (MatchRanges{{1, 1 + keyword.size()}, {2 + keyword.size(), text.size()}}));
    EXPECT_TRUE(matches(QString(40004, u'a'), keyword).empty());
}

TEST(Highlighting, SegmentsAlternatePlainAndMatched)
{
    std::vector<HighlightSegment> segments;
    buildSegments({{0, 2}, {2, 4}, {6, 7}}, 9, segments);
    EXPECT_EQ(segments, (std::vector<HighlightSegment>{
                            {0, 2, true}, {2, 2, false}, {2, 4, true}, {4, 6, false}, {6, 7, true}, {7, 9, false}}));

    std::vector<HighlightSegment> line;
    lineSegments({{1, 3}, {8, 12}, {14, 30}}, 10, 20, line);
    EXPECT_EQ(line, (std::vector<HighlightSegment>{{10, 12, true}, {12, 14, false}, {14, 20, true}}));
}

TEST(Highlighting, BreaksLinesWithAtLeastOneCharacterAndNeverSplitsAPair)
{
    QImage image(200, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    const int wide = painter.fontMetrics().horizontalAdvance(u'W');
    std::vector<TextLine> lines;
    // Narrower than any character: one per line, the emoji whole.
    breakLines(painter, QRect(0, 0, 1, 100), QString::fromUtf8("W\xF0\x9F\x98\x80W"), lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].start, 1);
    EXPECT_EQ(lines[1].end, 3);

    // Two characters fit: the third, the last, goes to a line of its own only.
    lines.clear();
    breakLines(painter, QRect(0, 0, 2 * wide, 100), QStringLiteral("WWW"), lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].end, 2);
    EXPECT_EQ(lines[1].start, 2);
    EXPECT_EQ(lines[1].end, 3);

    lines.clear();
    breakLines(painter, QRect(0, 0, 100, 100), QStringLiteral("ab\ncd"), lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].end, 2);
    EXPECT_EQ(lines[1].start, 3);
}

TEST_F(TextRecord, HighlightLiesOnTheKeywordAfterAnEmojiAndInLaterParagraphs)
{
    const auto single = record("\xF0\x9F\x98\x80 see key", QStringLiteral("key"));
    const QTextBrowseHighlight view(&list, single.get());
    EXPECT_EQ(highlighted(view), (MatchRanges{{7, 10}}));

    const auto paragraphs = record("key first\n\xF0\x9F\x98\x80 then key", QStringLiteral("key"));
    const QTextBrowseHighlight second(&list, paragraphs.get());
    EXPECT_EQ(highlighted(second), (MatchRanges{{0, 3}, {18, 21}}));
}

TEST_F(TextRecord, ShowsMarkupAsTyped)
{
    const std::string typed = "<b>bold</b> <img src=\"/etc/x.png\"> <a href=\"x\">key</a>";
    const auto markup = record(typed, QStringLiteral("key"));
    const QTextBrowseHighlight view(&list, markup.get());
    EXPECT_EQ(view.toPlainText(), QString::fromStdString(typed));
    const int keyword = QString::fromStdString(typed).indexOf(QStringLiteral(">key<")) + 1;
    EXPECT_EQ(highlighted(view), (MatchRanges{{keyword, keyword + 3}}));
}

TEST_F(TextRecord, KeepsALeadingLineUnlessItIsARoomSender)
{
    EXPECT_EQ(record("Agenda:\nitems", QStringLiteral("Agenda"))->textRanges, (MatchRanges{{0, 6}}));
    EXPECT_EQ(record("Agenda:\nitems", QStringLiteral("Agenda"), 0)->text(), QStringLiteral("Agenda:\nitems"));

    WxAccount owner("wxid_me", nullptr);
    chat.owner = &owner;
    chat.contact.userName = "1@chatroom";
    chat.contact.set(WxContactFlag::ChatRoom);
    const auto received = record(std::string("wxid_a:\nhello\0there", 19), QStringLiteral("hello"));
    EXPECT_EQ(received->text(), QStringLiteral("hello there"));
    EXPECT_EQ(received->senderName, QStringLiteral("wxid_a"));
    EXPECT_EQ(record("Agenda:\nitems", QStringLiteral("x"), 0)->text(), QStringLiteral("Agenda:\nitems"));
}
