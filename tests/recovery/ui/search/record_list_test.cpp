#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/chat/messages/chat_pictures.h"
#include "recovery/ui/search/highlight/keyword_match.h"
#include "recovery/ui/search/highlight/q_text_browse_highlight.h"
#include "recovery/ui/search/records/wx_msg_record.h"
#include "recovery/ui/search/records/wx_picture_msg.h"
#include "recovery/ui/search/records/wx_sys10000_msg.h"
#include "recovery/ui/search/records/wx_text_msg.h"
#include "recovery/ui/search/results/q_search_list_view.h"
#include "recovery/ui/search/results/q_suspended_scroll_bar.h"
#include "recovery/wechat/images/wx_img_loader.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/records/wx_chat_msg.h"
#include "recovery/wechat/records/wx_session.h"
#include "tests/recovery/ui/chat/scanned/scanned_chats.h"
#include "tests/recovery/ui/search/searched_chats.h"
#include "tests/support/file_opens.h"
#include "tests/support/pictures.h"
#include "tests/support/process_memory.h"
#include "tests/support/widgets.h"
#include "tools/sample_chats/sample_chats.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocument>
#include <QThreadPool>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

namespace {

class RecordList : public SearchedChats
{
protected:
    RecordList() { list.resize(500, 400); }

    /// Shows the records of one conversation's search in the list.
    std::vector<IWxMsgRecord *> show(WxAccount &account, int kind, const QString &keyword, size_t chat = 0)
    {
        expression = keywordExpression(keyword);
        const std::vector<TalkMatch> matches = search(account, kind, keyword);
        EXPECT_GT(matches.size(), chat);
        std::vector<IWxMsgRecord *> records = matches.at(chat).records;
        for (IWxMsgRecord *record : records)
            *record->hostWidgetSlot() = &list;
        list.keywordRegex = &expression;
        list.setRecords(records);
        list.show();
        list.update();
        EXPECT_TRUE(records.empty() || waitUntil([&] { return *records.front()->widgetState(); }));
        return records;
    }

    void wheel(int delta)
    {
        QWheelEvent event(QPointF(10, 10), QPointF(list.mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&list, &event);
    }

    [[nodiscard]] int textViews() const { return static_cast<int>(list.findChildren<QTextBrowseHighlight *>().size()); }

    QRegularExpression expression;
    QSearchListView list;
};

} // namespace

TEST_F(RecordList, OnlyVisibleRecordsOwnWidgetsAndTheWheelMovesSeventeenPixelsANotch)
{
    // Every message of a 300-message chat, by its year: far more than fit.
    const QString day = session(bulk(), "wxid_peer0").msgIndex.lastTimeText(1).left(4);
    const std::vector<IWxMsgRecord *> records = show(bulk(), '4', day);
    ASSERT_GT(records.size(), 250u);
    QSuspendedScrollBar *bar = list.scrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_TRUE(*records.front()->widgetState());
    EXPECT_FALSE(*records.back()->widgetState());
    EXPECT_GT(textViews(), 0);
    EXPECT_LT(textViews(), 20);

    wheel(120);
    EXPECT_EQ(bar->value(), 0);
    wheel(-120);
    EXPECT_EQ(bar->value(), 17);
    wheel(6);
    EXPECT_EQ(bar->value(), 17);

    bar->setValue(bar->maximum());
    EXPECT_TRUE(waitUntil([&] { return *records.back()->widgetState(); }));
    EXPECT_FALSE(*records.front()->widgetState());
    EXPECT_TRUE(*records.back()->widgetState());
    EXPECT_LT(textViews(), 20);
    wheel(-120 * 1000);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The bar shows only while the mouse is over the list.
    EXPECT_FALSE(bar->isVisible());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&list, &enter);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry(), QRect(492, 1, 8, 398));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&list, &leave);
    EXPECT_FALSE(bar->isVisible());
}

TEST(EmptyRecordList, ShowsAndResizesBeforeAnyRecordIsSet)
{
    QSearchListView list;
    list.resize(400, 300);
    list.show();
    list.resize(380, 200);
    QCoreApplication::processEvents();
    list.setRecords({});
    EXPECT_TRUE(list.isVisible());
}

TEST_F(RecordList, TheRecordsOfAnotherChatReplaceTheWidgetsOfTheChatShownBefore)
{
    const QString year = session(demo(), "20211002@chatroom").msgIndex.lastTimeText(1).left(4);
    const std::vector<IWxMsgRecord *> before = show(demo(), '4', year, 0);
    ASSERT_FALSE(before.empty());
    const std::vector<IWxMsgRecord *> after = show(demo(), '4', year, 1);
    ASSERT_FALSE(after.empty());
    for (IWxMsgRecord *record : before)
        EXPECT_FALSE(*record->widgetState()) << "a record of the chat shown before keeps its widgets";
    // No link of the chat shown before is left over the new one.
    for (const QLabel *label : list.findChildren<QLabel *>())
        for (IWxMsgRecord *record : before)
            if (const auto *message = dynamic_cast<WxMsgRecord *>(record)) {
                EXPECT_FALSE(label->text().contains(QStringLiteral("point=%1\"").arg(message->linkId())));
            }
}

TEST_F(RecordList, AWidthChangeMeasuresOnlyTheRecordsNearTheViewAndTheRestAsTheyComeNear)
{
    const QString day = session(bulk(), "wxid_peer0").msgIndex.lastTimeText(1).left(4);
    const std::vector<IWxMsgRecord *> records = show(bulk(), '4', day);
    ASSERT_GT(records.size(), 250u);
    EXPECT_EQ(records.back()->rect()->width(), 0) << "a record far below the view is not measured to open the list";
    QSuspendedScrollBar *bar = list.scrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return *records.back()->widgetState(); }));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(records.back()->rect()->width(), 500);
    EXPECT_LE(records.back()->rect()->bottom(), list.height()) << "the end of the list shows the last record whole";

    bar->setValue(0);
    QApplication::processEvents();
    list.resize(300, 400);
    EXPECT_EQ(records.front()->rect()->width(), 300);
    EXPECT_EQ(records.back()->rect()->width(), 500) << "a width change measures only what is near the view";
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return *records.back()->widgetState() && records.back()->rect()->width() == 300; }));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_LE(records.back()->rect()->bottom(), list.height());
}

TEST_F(RecordList, RecordsShowOneBelowTheOtherAsTheirMeasuresCome)
{
    // The records are placed by estimate until they are measured; once measured, each begins where the one above ends.
    const QString day = session(bulk(), "wxid_peer0").msgIndex.lastTimeText(1).left(4);
    const std::vector<IWxMsgRecord *> records = show(bulk(), '4', day);
    ASSERT_GT(records.size(), 250u);
    const auto expectStacked = [&] {
        std::vector<const QRect *> shown;
        for (IWxMsgRecord *record : records)
            if (*record->widgetState())
                shown.push_back(record->rect());
        ASSERT_GT(shown.size(), 2u);
        for (size_t index = 1; index < shown.size(); ++index)
            EXPECT_EQ(shown[index]->top(), shown[index - 1]->top() + shown[index - 1]->height()) << index;
    };
    expectStacked();
    list.scrollBar()->setValue(list.scrollBar()->maximum() / 2);
    list.repaint();
    expectStacked();
}

TEST_F(RecordList, TheThirdRecordsLocateLinkNamesThatRecord)
{
    const QString year = session(demo(), "20211002@chatroom").msgIndex.lastTimeText(1).left(4);
    const std::vector<IWxMsgRecord *> records = show(demo(), '4', year, 0);
    ASSERT_GE(records.size(), 3u);
    WxMsgRecord *located = nullptr;
    QObject::connect(&list, &QSearchListView::showMessageContext, [&](WxMsgRecord *record) { located = record; });
    const auto *third = dynamic_cast<WxMsgRecord *>(records[2]);
    for (QLabel *label : list.findChildren<QLabel *>())
        if (label->text().contains(QStringLiteral("point=%1\"").arg(third->linkId())))
            emit label->linkActivated(QStringLiteral("#locate?point=%1").arg(third->linkId()));
    EXPECT_EQ(located, third);
}

TEST_F(RecordList, ATextBrokenByCarriageReturnsOrParagraphSeparatorsShowsWhole)
{
    WxSession &chat = session(bulk(), "wxid_peer0");
    const std::vector<WxChatMsg> page = *chat.queryPage(1, 12, 0);
    const auto text = std::find_if(page.begin(), page.end(), [](const WxChatMsg &m) { return m.Type == 1; });
    ASSERT_NE(text, page.end());
    // What each text's view shows: its lines, its height and how far it would scroll.
    const auto shown = [&](const char *lines) {
        WxChatMsg message = *text;
        message.Message = lines;
        WxTextMsg record(message, style.get(), &chat, 0);
        record.host = &list;
        list.setRecords({&record});
        list.show();
        list.update();
        EXPECT_TRUE(waitUntil([&] { return record.textViewWidget() && record.textViewWidget()->isVisible(); }));
        std::tuple<int, int, int> seen;
        if (const QTextBrowseHighlight *view = record.textViewWidget())
            seen = {view->document()->blockCount(), view->height(), view->verticalScrollBar()->maximum()};
        list.setRecords({});
        return seen;
    };
    const std::tuple<int, int, int> fourLines = shown("一\n二\n三\n四");
    EXPECT_EQ(std::get<0>(fourLines), 4);
    for (const char *lines : {"一\r二\r三\r四", "一\u2029二\u2029三\u2029四", "一\r\n二\u2028三\n四"})
        EXPECT_EQ(shown(lines), fourLines) << lines;
}

TEST_F(RecordList, ATextOfManyLinesShowsWholeFromItsFirstLine)
{
    WxSession &chat = session(bulk(), "wxid_peer0");
    const std::vector<WxChatMsg> page = *chat.queryPage(1, 12, 0);
    const auto text = std::find_if(page.begin(), page.end(), [](const WxChatMsg &m) { return m.Type == 1; });
    ASSERT_NE(text, page.end());
    const auto lines = [](int count, QChar between) {
        QStringList pieces;
        for (int line = 1; line <= count; ++line)
            pieces << QStringLiteral("第%1行 line %1").arg(line);
        return pieces.join(between);
    };
    // The noncharacters that a text view would take for the edges of a frame are no breaks of the text.
    const struct {
        QString text;
        int paragraphs;
    } cases[] = {
        {lines(1, u'\n'), 1},         {lines(6, u'\n'), 6},         {lines(30, u'\n'), 30},
        {lines(6, QChar(0xFDD0)), 1}, {lines(6, QChar(0xFDD1)), 1},
    };
    list.resize(500, 800);
    for (const auto &test : cases) {
        SCOPED_TRACE(test.text.left(40).toStdString());
        WxChatMsg message = *text;
        message.Message = test.text.toStdString();
        WxTextMsg record(message, style.get(), &chat, 0);
        record.host = &list;
        list.setRecords({&record});
        list.show();
        list.update();
        ASSERT_TRUE(waitUntil([&] { return record.textViewWidget() && record.textViewWidget()->isVisible(); }));
        const QTextBrowseHighlight *view = record.textViewWidget();
        EXPECT_EQ(view->document()->blockCount(), test.paragraphs);
        EXPECT_EQ(view->document()->characterCount() - 1, test.text.size());
        EXPECT_EQ(view->verticalScrollBar()->maximum(), 0)
            << "the view " << view->height() << " px, its text " << view->document()->size().height() << " px";
        EXPECT_EQ(view->verticalScrollBar()->value(), 0);
        if (test.paragraphs == 6)
            saveScreenshot(&list, QStringLiteral("search_record_lines"));
        list.setRecords({});
    }

    // A view too short for its text still opens on the first line.
    WxChatMsg message = *text;
    message.Message = lines(30, u'\n').toStdString();
    WxTextMsg record(message, style.get(), &chat, 0);
    QTextBrowseHighlight shortView(nullptr, &record);
    shortView.resize(300, 100);
    shortView.show();
    ASSERT_TRUE(waitUntil([&] { return shortView.verticalScrollBar()->maximum() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(shortView.verticalScrollBar()->value(), 0);
}

TEST_F(RecordList, RecordsKeepTheirHeightUntilTheWidthChanges)
{
    const std::vector<IWxMsgRecord *> records = show(demo(), '1', QStringLiteral("周末"));
    ASSERT_FALSE(records.empty());
    IWxMsgRecord *record = records.front();
    const int height = record->rect()->height();
    record->layout(300);
    EXPECT_EQ(*record->rect(), QRect(0, 300, 500, height));
    // Bubbles are measured for the search's own width, so a narrower list changes only the records' width.
    list.resize(200, 400);
    EXPECT_EQ(*record->rect(), QRect(0, 0, 200, height));
}

namespace {

/// How many pixels of the list's background lie, in row `y` of a picture of the list, between the last pixel of
/// `bubble` and the next thing drawn: the head picture, for a sent bubble.
int gapAfter(const QImage &shot, int y, QRgb bubble)
{
    int x = shot.width() - 1;
    while (x >= 0 && shot.pixel(x, y) != bubble)
        --x;
    if (x < 0 || x + 1 >= shot.width())
        return -1;
    const QRgb background = shot.pixel(x + 1, y);
    int gap = 0;
    while (x + 1 + gap < shot.width() && shot.pixel(x + 1 + gap, y) == background)
        ++gap;
    return gap;
}

/// Waits, the window answering meanwhile, until the large pictures asked for so far are read and handed over.
[[nodiscard]] bool picturesAskedForAreRead()
{
    // The reads are made one at a time in the order asked.
    const auto reached = std::make_shared<std::atomic_bool>(false);
    largePictureReader().start([reached] { *reached = true; });
    const bool read = waitUntil([&] { return reached->load(); });
    QCoreApplication::sendPostedEvents();
    return read;
}

} // namespace

TEST_F(RecordList, PicturesAreFittedAndSentBubblesSitElevenPixelsFromTheHead)
{
    // A sent text: its bubble ends 11 pixels before the head.
    const std::vector<IWxMsgRecord *> sent = show(demo(), '1', QStringLiteral("我带水"));
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_FALSE(static_cast<WxMsgRecord *>(sent[0])->incoming);
    const auto *text = list.findChild<QTextBrowseHighlight *>();
    ASSERT_TRUE(text);
    const int textMiddle = text->geometry().center().y();
    EXPECT_EQ(gapAfter(list.grab().toImage(), textMiddle, style->sentBubbleColour.rgb()), 11);

    const std::vector<IWxMsgRecord *> records = show(demo(), '2', QStringLiteral("陈晓"));
    ASSERT_EQ(records.size(), 2u);
    auto *picture = dynamic_cast<WxPictureMsg *>(records[1]);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->pictureSize().isEmpty());
    const QSize fitted = picture->fitSize(QSize(1000, 100));
    EXPECT_EQ(fitted.width(), picture->style->maximumContentWidth);
    EXPECT_EQ(picture->fitSize(QSize(100, 1000)), QSize(20, 200));
    saveScreenshot(&list, QStringLiteral("search_records"));

    // The same picture laid out as sent ends 12 pixels before the head; its locate link is level with its middle.
    picture->incoming = false;
    list.update();
    QCoreApplication::processEvents();
    const QLabel *link = nullptr;
    for (const QLabel *label : list.findChildren<QLabel *>())
        if (label->isVisible() && label->text().contains(QStringLiteral("#locate?point=%1").arg(picture->linkId())))
            link = label;
    ASSERT_TRUE(link);
    const QImage shot = list.grab().toImage();
    const int pictureMiddle = link->geometry().center().y();
    EXPECT_EQ(gapAfter(shot, pictureMiddle, shot.pixel(link->geometry().right() + 20, pictureMiddle)), 12);
}

TEST_F(RecordList, PicturesOfMillionsOfPixelsAreReadWhileTheWindowAnswers)
{
    // Pictures of another format than JPEG, of forty million pixels each in a hundred kilobytes, and one that declares
    // 20000 x 20000: a search finds them all by their date.
    const TempFolder backup;
    writeChatTestAccount(backup.path());
    constexpr std::int64_t time = 1900000000;
    constexpr int firstId = 910, largePictures = 8, hugeId = firstId + largePictures;
    for (int id = firstId; id <= hugeId; ++id) {
        std::ofstream(bobMediaFile(backup.path(), "Img", id, "pic"), std::ios::binary)
            << hugePng(id == hugeId ? 20000 : 6300);
        addBobMessage(backup.path(), id, time + id, 3, "<msg><img/></msg>");
    }
    WxAccountMap *map = scanChats(backup);
    ASSERT_TRUE(map && map->find("wxid_owner"));
    list.resize(1000, 700);
    const long before = residentMegabytes();
    resetPeakMemory();
    Responsiveness loop;
    std::map<std::string, Span> longest;

    // Each record knows the size its picture is shown at, as it will be read.
    expression = keywordExpression(QStringLiteral("2030"));
    const std::vector<TalkMatch> matches = search(*map->find("wxid_owner"), '4', QStringLiteral("2030"));
    longest["search"] = loop.takeLongest();
    ASSERT_EQ(matches.size(), 1u);
    const std::vector<IWxMsgRecord *> records = matches[0].records;
    ASSERT_EQ(records.size(), size_t(largePictures + 1));
    for (size_t index = 0; index < records.size(); ++index) {
        const auto *picture = dynamic_cast<WxPictureMsg *>(records[index]);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pictureSize(), index < largePictures ? QSize(1024, 1024) : missingPicture().size()) << index;
    }

    // Shown, then scrolled to the end a wheel step at a time: the pictures come as they are read.
    for (IWxMsgRecord *record : records)
        *record->hostWidgetSlot() = &list;
    list.keywordRegex = &expression;
    list.setRecords(records);
    list.show();
    const auto pictureShown = [](IWxMsgRecord *record) {
        return static_cast<WxPictureMsg *>(record)->shownPicture() != nullptr;
    };
    const auto shownNow = [&] {
        std::set<size_t> shown;
        for (size_t index = 0; index < records.size(); ++index)
            if (pictureShown(records[index]))
                shown.insert(index);
        return shown;
    };
    EXPECT_TRUE(waitUntil([&] { return pictureShown(records.front()); }));
    EXPECT_TRUE(picturesAskedForAreRead());
    const std::set<size_t> shownFirst = shownNow();
    longest["show"] = loop.takeLongest();

    // The reads wait until the scroll has ended, however fast the machine reads: those of the pictures scrolled past
    // are then no longer wanted.
    FileOpens opens;
    for (int id = firstId; id <= hugeId; ++id)
        opens.watch(bobMediaFile(backup.path(), "Img", id, "pic"), id - firstId);
    std::promise<void> scrolled;
    largePictureReader().start([gate = scrolled.get_future().share()] { gate.wait(); });
    QSuspendedScrollBar *bar = list.scrollBar();
    for (int value = 0; value < bar->maximum(); value += 120) {
        bar->setValue(value);
        QCoreApplication::processEvents();
    }
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    // What the scroll opened to learn whether a picture reads in a moment is no read of it.
    (void)opens.take();
    scrolled.set_value();
    EXPECT_TRUE(waitUntil([&] { return pictureShown(records.back()) && pictureShown(records[largePictures - 1]); }));
    EXPECT_TRUE(picturesAskedForAreRead());
    // Only the pictures shown at the end are read once the scroll is over; those scrolled past never are.
    std::set<size_t> readAtTheEnd;
    std::ranges::set_difference(shownNow(), shownFirst, std::inserter(readAtTheEnd, readAtTheEnd.end()));
    EXPECT_EQ(opens.take(), readAtTheEnd);
    EXPECT_LT(shownFirst.size() + readAtTheEnd.size(), records.size()) << "no picture was scrolled past";
    longest["scroll"] = loop.takeLongest();
    EXPECT_EQ(static_cast<WxPictureMsg *>(records[largePictures - 1])->shownPicture()->size(), QSize(1024, 1024));

    expectAnsweredWithLittleMemory(longest, before);
    list.setRecords({});
    freeWxAccountMap(map);
}

// A text of 200,000 characters is measured once a width: a wheel step through it paints what shows, at a small part
// of what one measure of the whole text costs, in a bubble and in a system row alike.
TEST_F(RecordList, AVeryLongTextIsMeasuredOnceAWidthAndEachScrollStepPaintsOnlyWhatShows)
{
    WxSession &chat = session(bulk(), "wxid_peer0");
    const std::vector<WxChatMsg> page = *chat.queryPage(1, 12, 0);
    const auto text = std::find_if(page.begin(), page.end(), [](const WxChatMsg &m) { return m.Type == 1; });
    ASSERT_NE(text, page.end());
    QString words;
    for (int line = 0; words.size() < 200000; ++line)
        words += QStringLiteral("第%1行 a line of words 测试 ").arg(line);
    words += QStringLiteral("needle");
    expression = keywordExpression(QStringLiteral("needle"));
    list.keywordRegex = &expression;
    WxChatMsg message = *text;
    message.Message = words.toStdString();
    WxTextMsg bubble(message, style.get(), &chat, 0);
    message.Type = 10000;
    WxSys10000Msg system(message, style.get(), &chat, 0);
    system.textRanges.push_back({words.size() - 6, words.size()});
    bubble.senderName = words;
    bubble.senderRanges.push_back({words.size() - 6, words.size()});
    for (WxMsgRecord *record : std::initializer_list<WxMsgRecord *>{&bubble, &system}) {
        SCOPED_TRACE(record->type());
        // What one measure of the whole text costs on this machine: a step that measures it again costs as much.
        Stopwatch clock;
        (void)style->textMetrics.boundingRect(QRect(0, 0, style->maximumContentWidth, 0), Qt::TextWrapAnywhere, words);
        const qint64 oneMeasure = clock.elapsed().ownMs();
        record->host = &list;
        list.setRecords({record});
        list.show();
        list.repaint();
        ASSERT_TRUE(waitUntil([&] { return *record->widgetState(); }));
        qint64 slowest = 0;
        for (int step = 0; step < 40; ++step) {
            clock.restart();
            list.scrollBar()->setValue(std::min(list.scrollBar()->maximum(), 5000 + step * 120));
            list.repaint();
            slowest = std::max<qint64>(slowest, clock.elapsed().ownMs());
        }
        EXPECT_LT(slowest * 4, oneMeasure) << "a step took " << slowest << " ms, a measure " << oneMeasure;
        list.setRecords({});
    }
}
