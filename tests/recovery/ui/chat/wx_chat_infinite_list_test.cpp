#include "common/translate.h"
#include "recovery/ui/chat/messages/chat_pictures.h"
#include "recovery/ui/chat/messages/emoji_animation.h"
#include "recovery/ui/chat/messages/paint_data_base.h"
#include "recovery/ui/chat/messages/wrapped_text.h"
#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/chat/messages/wx_chat_item_widget.h"
#include "recovery/ui/chat/messages/wx_chat_model.h"
#include "recovery/ui/chat/voice/push_label.h"
#include "recovery/wechat/images/wx_img_loader.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/records/wx_session.h"
#include "tests/recovery/ui/chat/scanned/scanned_chats.h"
#include "tests/support/checked_build.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/support/process_memory.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"
#include "uikit/file_dialog.h"
#include "uikit/window_sight.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextLayout>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <vector>

namespace {

class MessageList : public ScannedChats
{
protected:
    MessageList()
    {
        list.setFrameShape(QFrame::NoFrame);
        list.resize(600, 600);
        list.show();
    }

    /// Every message of the conversation under the filter, in order.
    static std::vector<WxChatMsg> allMessages(WxSession &session, int filter)
    {
        const auto *page = session.queryPage(filter, 100000, 0);
        return page ? *page : std::vector<WxChatMsg>{};
    }

    /// A picture message of the conversation whose thumbnail file holds `bytes`.
    static WxChatMsg pictureMessage(WxSession &session, std::int32_t id, const std::string &bytes)
    {
        WxChatMsg message;
        message.Type = 3;
        message.Des = 1;
        message.MesLocalID = id;
        message.Message = "<msg><img/></msg>";
        const std::string path = session.owner->picturePath(session.contact.md5, id, false);
        QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
        writeFile(path, bytes);
        return message;
    }

    /// A received emoji message from `address`, with its declared sides when they are given.
    static WxChatMsg emojiMessage(const std::string &address, int width = 0, int height = 0)
    {
        WxChatMsg message;
        message.Type = 47;
        message.Des = 1;
        const std::string sides =
            width > 0 ? " width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"" : "";
        message.Message = R"(<msg><emoji cdnurl=")" + address + "\"" + sides + "/></msg>";
        return message;
    }

    std::vector<const WxChatItemWidget *> rows()
    {
        std::vector<const WxChatItemWidget *> shown;
        for (int row = 0; row < list.count(); ++row)
            if (auto *widget = dynamic_cast<const WxChatItemWidget *>(list.itemWidget(list.item(row))))
                shown.push_back(widget);
        return shown;
    }

    WxChatInfiniteList list;
};

} // namespace

TEST_F(MessageList, OpensOnTheLastPageWithASeparatorFromSixtyOneSeconds)
{
    WxSession &alice = session("wxid_alice");
    const std::vector<WxChatMsg> messages = allMessages(alice, 1);
    ASSERT_GT(messages.size(), 10u);
    alice.msgIndex.cachedPageIndex = INT_MAX;
    list.loadSession(&alice, 1);
    list.waitForLoaders();

    int expectedSeparators = 1;
    for (size_t index = 1; index < messages.size(); ++index)
        expectedSeparators += messages[index].CreateTime - messages[index - 1].CreateTime >= WxChatModel::separatorGap;
    ASSERT_EQ(list.pageCount(), 1);
    const auto shown = rows();
    ASSERT_EQ(shown.size(), messages.size() + expectedSeparators);
    EXPECT_EQ(shown.front()->kind(), BubbleKind::Time);
    int index = 0;
    for (const WxChatItemWidget *row : shown) {
        if (row->kind() != BubbleKind::Time) {
            EXPECT_TRUE(row->listIndex(index++));
        }
    }
    EXPECT_EQ(index, static_cast<int>(messages.size()));
}

TEST_F(MessageList, FitsPicturesIntoABubbleAndHalfTheListWithoutOverflow)
{
    const ChatBubbleStyle &style = list.bubbleStyle();
    EXPECT_EQ(style.contentWidth, 597);
    EXPECT_EQ(style.leftBubbleX, ChatBubbleStyle::sideMargin + style.headSize + ChatBubbleStyle::headGap);
    EXPECT_EQ(style.maximumContentWidth, 597 - (8 + style.headSize + 12 + 20 + style.headSize));
    EXPECT_EQ(style.rightBubbleEdge, 597 - 8 - style.headSize - 12);

    WxChatItemWidget row(&list, &style);
    const int widest = style.maximumContentWidth;
    const int highest = list.height() / 2;
    EXPECT_EQ(row.fitSize({1000, 500}), QSize(widest, 500 * widest / 1000));
    EXPECT_EQ(row.fitSize({300, 900}), QSize(300 * highest / 900, highest));
    EXPECT_EQ(row.fitSize({40, 40}), QSize(40, 40));
    const QSize huge = row.fitSize({INT_MAX, INT_MAX});
    EXPECT_EQ(huge, QSize(std::min(widest, highest), std::min(widest, highest)));
}

TEST_F(MessageList, ShowsNothingAfterItsConversationIsReleased)
{
    WxSession &alice = session("wxid_alice");
    list.loadSession(&alice, 1);
    list.waitForLoaders();
    ASSERT_GT(list.count(), 0);
    const int generation = list.generation();
    list.releaseSession();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.session(), nullptr);
    EXPECT_EQ(list.pageCount(), 0);
    EXPECT_NE(list.generation(), generation);
    list.gotoPage(1);
    EXPECT_EQ(list.count(), 0);
}

namespace {

/// A picture server on loopback that answers "/emoji" with an animated picture and leaves every other request
/// waiting, as a slow head-picture download does.
class SlowHeadServer : public QTcpServer
{
public:
    SlowHeadServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    if (!request.contains("\r\n\r\n"))
                        return;
                    if (!request.startsWith("GET /emoji")) {
                        ++waiting;
                        return;
                    }
                    ++served;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\n" + freshness + "Content-Length: " +
                                  QByteArray::number(gif.size()) + "\r\nConnection: close\r\n\r\n" + gif);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    [[nodiscard]] std::string address(const char *path) const
    {
        return "http://127.0.0.1:" + std::to_string(serverPort()) + path;
    }

    int waiting = 0;
    int served = 0;
    QByteArray gif;
    /// What the answer says of whether and how long it may be kept.
    QByteArray freshness;
};

} // namespace

TEST_F(MessageList, EachKindOfContentDrawsItsOwnRow)
{
    WxSession &alice = session("wxid_alice");
    list.setShowOriginal(false);
    list.loadSession(&alice, 1);
    list.waitForLoaders();
    struct Case {
        const char *name;
        std::int32_t type;
        std::string raw;
        BubbleKind kind;
    };
    const Case cases[] = {
        {"text", 1, "你好", BubbleKind::Text},
        {"placeholder", 48, "<msg><location x=\"1\"/></msg>", BubbleKind::Text},
        {"unknown type", 9999, "?", BubbleKind::Text},
        {"mail reminder", 35, "<msg><subject>账单</subject></msg>", BubbleKind::Text},
        {"mass send", 20000, "<msg><masssendmsg>通知</masssendmsg></msg>", BubbleKind::Text},
        {"link", 49, "<msg><appmsg><title>游记</title></appmsg></msg>", BubbleKind::Text},
        {"transfer", 49, "<msg><appmsg><type>2000</type><wcpayinfo><feedesc>￥1</feedesc></wcpayinfo></appmsg></msg>",
         BubbleKind::Transfer},
        {"red packet", 49,
         "<msg><appmsg><type>2001</type><thumburl>https://h/hongbao/1800/hb.png</thumburl></appmsg></msg>",
         BubbleKind::RedPacket},
        {"pat", 49, "<msg><appmsg><patMsg/><templete>拍了拍</templete></appmsg></msg>", BubbleKind::System},
        {"system", 10000, "<a>Alice</a>加入了群聊", BubbleKind::System},
        {"json system", 64, "x{\"msgContent\":\"已撤回\"}", BubbleKind::System},
        {"revoke", 10002, "<sysmsg><revokemsg>撤回</revokemsg></sysmsg>", BubbleKind::System},
    };
    for (const Case &c : cases) {
        WxChatMsg message;
        message.Type = c.type;
        message.Des = 1;
        message.Message = c.raw;
        WxChatItemWidget row(&list, &list.bubbleStyle());
        row.bindData(nullptr, &message);
        ASSERT_EQ(row.kind(), c.kind) << c.name;
        const PaintData_Base &drawn = *row.record();
        switch (c.kind) {
        case BubbleKind::Text:
            // A bubble of its colour and arrow, beside the sender's head.
            EXPECT_TRUE(drawn.bubbleColour && drawn.textColour && drawn.arrow) << c.name;
            EXPECT_FALSE(drawn.bubbleRect.isEmpty()) << c.name;
            EXPECT_TRUE(drawn.header.headRect) << c.name;
            break;
        case BubbleKind::Transfer:
        case BubbleKind::RedPacket:
            // Its picture, with the texts drawn on it, beside the sender's head.
            EXPECT_FALSE(drawn.picture.isNull()) << c.name;
            EXPECT_FALSE(drawn.pictureRect.isEmpty()) << c.name;
            EXPECT_TRUE(drawn.header.headRect) << c.name;
            break;
        default:
            // A centred row of text alone.
            EXPECT_FALSE(drawn.header.headRect) << c.name;
            EXPECT_FALSE(drawn.bubbleColour) << c.name;
            break;
        }
        EXPECT_GT(row.height(), 0) << c.name;
    }
    list.releaseSession();
}

TEST_F(MessageList, TimeAndSystemRowsBreakTheirLinesBetweenWordsAndAreAsHighAsWhatTheyDraw)
{
    list.setShowOriginal(false);
    list.loadSession(&session("wxid_alice"), 1);
    list.waitForLoaders();
    QString words;
    for (int word = 0; words.size() < 600; ++word)
        words += QStringLiteral("word%1 ").arg(word * 7919 % 100000);
    // A word longer than the row still breaks where it must.
    const QString unbroken(400, u'x');
    const std::pair<std::int32_t, QString> cases[] = {{10000, words}, {10000, unbroken + u' ' + words}};
    for (const auto &[type, text] : cases) {
        WxChatMsg message;
        message.Type = type;
        message.Des = 1;
        message.Message = text.toStdString();
        WxChatItemWidget row(&list, &list.bubbleStyle());
        row.bindData(nullptr, &message);
        ASSERT_EQ(row.kind(), BubbleKind::System);
        const QTextLayout &lines = row.record()->wrapped.lines();
        const QString shown = lines.text();
        ASSERT_GT(lines.lineCount(), 2);
        int brokenInsideAWord = 0;
        for (int i = 1; i < lines.lineCount(); ++i) {
            const int start = lines.lineAt(i).textStart();
            brokenInsideAWord += shown.at(start - 1) != u' ' && start > unbroken.size() + 1 ? 1 : 0;
        }
        EXPECT_EQ(brokenInsideAWord, 0) << lines.lineCount() << " lines";
        const QTextLine last = lines.lineAt(lines.lineCount() - 1);
        EXPECT_LE(last.y() + last.height(), row.height());
    }
    list.releaseSession();
}

// A voice's length comes from the message and may have hundreds of digits: it ends short of a received bubble's edge
// and of a sent bubble's loudspeaker, the whole length in its tool tip.
TEST_F(MessageList, AVoiceLengthTooLongForItsBubbleIsCutShortWithTheWholeInItsToolTip)
{
    list.setShowOriginal(false);
    list.loadSession(&session("wxid_alice"), 1);
    list.waitForLoaders();
    struct Case {
        std::int32_t des;
        const char *length;
        QString seconds;
        /// Where the text must end within the bubble.
        int end;
    };
    const QString longest = "1" + QString(297, u'0');
    const Case cases[] = {
        {1, "59000", "59", 198},
        {0, "59000", "59", 164},
        {1, "99999999999999999999999", "100000000000000000000", 198},
        {0, "99999999999999999999999", "100000000000000000000", 164},
        {1, "1e300", longest, 198},
        {0, "1e300", longest, 164},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.length) + (c.des ? " received" : " sent"));
        WxChatMsg voice;
        voice.Type = 34;
        voice.Des = c.des;
        voice.Message = std::string(R"(<msg><voicemsg voicelength=")") + c.length + R"("/></msg>)";
        WxChatItemWidget row(&list, &list.bubbleStyle());
        row.bindData(nullptr, &voice);
        const pushLabel *label = row.findChild<pushLabel *>();
        ASSERT_TRUE(label);
        const QFontMetrics metrics = label->fontMetrics();
        const QString shown = label->text();
        ASSERT_TRUE(shown.endsWith("''")) << shown.toStdString();
        EXPECT_LE(std::max(label->indent(), 0) + metrics.horizontalAdvance(shown), c.end) << shown.toStdString();
        const bool whole = shown.trimmed() == c.seconds + "''";
        EXPECT_EQ(label->toolTip().isEmpty(), whole);
        EXPECT_EQ(shownToolTip(label->toolTip()).contains(c.seconds + "''"), !whole);
        if (c.seconds.size() < 3) {
            EXPECT_TRUE(whole) << shown.toStdString();
        } else if (c.seconds.size() > 100) {
            EXPECT_FALSE(whole) << shown.toStdString();
        }
        row.resetData();
    }
    list.releaseSession();
}

TEST_F(MessageList, ARowBoundAgainDropsTheVoiceAndAnimationOfItsLastMessage)
{
    TempFolder cache;
    WxImgLoader::instance().init(cache.qpath("ImgCache"));
    SlowHeadServer server;
    QFile gif(QStringLiteral(":/Res/UI/VoiceMemo/Audio_Play.gif"));
    ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
    server.gif = gif.readAll();

    // A conversation without messages, so that no row has asked for its peer's head yet.
    WxSession &peer = session("wxid_silent");
    ASSERT_EQ(peer.msgIndex.count(1), 0);
    peer.contact.resetHeadImage();
    peer.contact.backupIndex.reset();
    peer.contact.headImgUrl = server.address("/head");
    list.setShowOriginal(false);
    list.loadSession(&peer, 1);
    list.waitForLoaders();

    WxChatMsg voice;
    voice.Type = 34;
    voice.Des = 1;
    voice.Message = R"(<msg><voicemsg length="2000"/></msg>)";
    const WxChatMsg emoji = emojiMessage(server.address("/emoji"), 24, 24);
    WxChatMsg text;
    text.Type = 1;
    text.Des = 1;
    text.Message = "later";

    WxChatItemWidget row(&list, &list.bubbleStyle());
    row.bindData(nullptr, &voice);
    const QPointer<pushLabel> voiceLabel = row.findChild<pushLabel *>();
    ASSERT_TRUE(voiceLabel);
    // The head's download holds the record while the row moves on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.waiting == 1; }));
    row.resetData();
    EXPECT_TRUE(voiceLabel.isNull());
    row.bindData(nullptr, &text);
    EXPECT_EQ(row.findChild<pushLabel *>(), nullptr);
    row.resetData();

    row.bindData(nullptr, &emoji);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.findChild<QLabel *>() != nullptr; }));
    const QPointer<QLabel> animation = row.findChild<QLabel *>();
    row.resetData();
    EXPECT_TRUE(animation.isNull());
    row.bindData(nullptr, &text);
    EXPECT_EQ(row.findChild<QLabel *>(), nullptr);
    row.resetData();
    list.releaseSession();
    WxImgLoader::instance().shutdown();
}

namespace {

/// The sample with a long conversation: Bob's chat gets 1000 more messages, some a minute apart, some longer.
class LongChat : public MessageList
{
protected:
    static constexpr int added = 1000;

    static void SetUpTestSuite()
    {
        MessageList::SetUpTestSuite();
        addLongChat(backup->path(), added);
    }

    /// The message indexes shown, top to bottom.
    std::vector<int> shownIndexes()
    {
        std::vector<int> indexes;
        for (const WxChatItemWidget *row : rows())
            if (row->kind() != BubbleKind::Time && row->kind() != BubbleKind::None)
                indexes.push_back(rowIndex(row));
        return indexes;
    }

    int rowIndex(const WxChatItemWidget *row) const
    {
        for (int index = 0; index < total; ++index)
            if (row->listIndex(index))
                return index;
        return -1;
    }

    /// Scrolls to one end as a user does, and waits for what that loads.
    void scrollToEnd(bool front)
    {
        QScrollBar *bar = list.verticalScrollBar();
        bar->setValue(front ? 1 : bar->maximum() - 1);
        bar->setValue(front ? 0 : bar->maximum());
        list.waitForLoaders();
    }

    /// Scrolls to one end until nothing more loads, gathering every index shown; each view must be in order.
    std::set<int> scrollThrough(bool front)
    {
        std::set<int> seen;
        for (int step = 0; step < 1000; ++step) {
            const std::vector<int> shown = shownIndexes();
            EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
            EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
            const size_t before = seen.size();
            seen.insert(shown.begin(), shown.end());
            if (step > 0 && seen.size() == before)
                break;
            scrollToEnd(front);
        }
        return seen;
    }

    int total = 0;
};

} // namespace

TEST_F(LongChat, OpensOnTheLastPageAndScrollsThroughEveryMessageBothWays)
{
    WxSession &bob = session("wxid_bob");
    total = bob.msgIndex.count(1);
    ASSERT_GT(total, added);
    bob.msgIndex.cachedPageIndex = INT_MAX;
    list.loadSession(&bob, 1);
    list.waitForLoaders();
    ASSERT_EQ(list.pageCount(), (total + 47) / 48);
    EXPECT_EQ(list.currentPage(), list.pageCount());
    EXPECT_EQ(shownIndexes().back(), total - 1);

    std::set<int> every;
    for (int index = 0; index < total; ++index)
        every.insert(index);
    EXPECT_EQ(scrollThrough(true), every);
    EXPECT_EQ(shownIndexes().front(), 0);
    EXPECT_EQ(scrollThrough(false), every);

    list.gotoPage(3);
    list.waitForLoaders();
    const std::vector<int> third = shownIndexes();
    ASSERT_FALSE(third.empty());
    EXPECT_LE(third.front(), 2 * 48);
    EXPECT_GE(third.back(), 3 * 48 - 1);
    list.scrollToMessage(500);
    const std::vector<int> around = shownIndexes();
    EXPECT_NE(std::find(around.begin(), around.end(), 500), around.end());
}

namespace {

/// A GIF of a few bytes whose one frame declares `side` x `side` pixels.
QByteArray hugeGif(int side)
{
    QByteArray size;
    for (int twice = 0; twice < 2; ++twice)
        size += char(side & 0xFF) + QByteArray(1, char(side >> 8));
    return "GIF89a" + size + QByteArray("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9) + "," + QByteArray(4, '\0') + size +
           QByteArray("\x00\x02\x02\x44\x01\x00;", 7);
}

} // namespace

TEST_F(MessageList, APictureThatDeclaresAHugeSizeIsShownAndCopiedWithoutAskingForGigabytes)
{
    WxSession &alice = session("wxid_alice");
    list.setShowOriginal(false);
    list.loadSession(&alice, 1);
    list.waitForLoaders();
    constexpr int side = 20000;
    const std::string png = hugePng(side);
    ASSERT_LT(png.size(), 4u << 20);
    {
        // The fixture declares the size, and reads as a picture to its last row.
        QBuffer buffer;
        buffer.setData(QByteArray::fromStdString(hugePng(600)));
        QImageReader small(&buffer);
        EXPECT_EQ(small.read().pixel(599, 599), qRgb(0x80, 0x80, 0x80));
        buffer.close();
        buffer.setData(QByteArray::fromStdString(png));
        EXPECT_EQ(QImageReader(&buffer).size(), QSize(side, side));
    }
    struct Case {
        const char *name;
        std::string bytes;
        QSize copied; // invalid: the bubble's own picture, as the file is refused
    };
    const Case cases[] = {
        {"huge", png, QSize()},
        // Forty million pixels, as many as a picture of another format than JPEG may have: a good part of a second
        // to read.
        {"large", hugePng(6300), QSize(largestCopiedPicture, largestCopiedPicture)},
        {"ordinary",
         [] {
             QImage picture(1600, 1200, QImage::Format_RGB32);
             picture.fill(Qt::darkCyan);
             QByteArray bytes;
             QBuffer buffer(&bytes);
             picture.save(&buffer, "PNG");
             return bytes.toStdString();
         }(),
         QSize(1600, 1200)},
    };
    std::int32_t id = 900;
    for (const Case &c : cases) {
        WxChatMsg message;
        message.Type = 3;
        message.Des = 1;
        message.MesLocalID = ++id;
        message.Message = "<msg><img/></msg>";
        const std::string path = alice.owner->picturePath(alice.contact.md5, id, false);
        ASSERT_FALSE(path.empty());
        QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
        writeFile(path, c.bytes);
        Stopwatch clock;
        (void)readChatPicture(QString::fromStdString(path), largestCopiedPicture);
        const qint64 readMs = clock.elapsed().ownMs();

        const long before = residentMegabytes();
        WxChatItemWidget row(&list, &list.bubbleStyle());
        row.bindData(nullptr, &message);
        ASSERT_EQ(row.kind(), BubbleKind::Picture) << c.name;
        WxChatItemWidget::finishPictureReads();
        QApplication::clipboard()->clear();
        Responsiveness loop;
        row.copyPicture();
        ASSERT_TRUE(waitUntil([] { return !QApplication::clipboard()->pixmap().isNull(); })) << c.name;
        const qint64 longest = loop.takeLongest().ownMs();
        const QPixmap copied = QApplication::clipboard()->pixmap();
        EXPECT_LT(residentMegabytes() - before, 300) << c.name;
        EXPECT_LE(std::max(copied.width(), copied.height()), largestCopiedPicture) << c.name;
        if (c.copied.isValid()) {
            EXPECT_EQ(copied.size(), c.copied) << c.name;
        } else {
            EXPECT_EQ(copied.toImage(), row.record()->picture.toImage()) << c.name;
        }
        // A picture that takes long to read is read while the window goes on.
        if (c.copied.width() == largestCopiedPicture) {
            EXPECT_LT(longest, readMs / 2) << c.name << ": a read takes " << readMs << " ms";
        }
        QApplication::clipboard()->clear();
    }
    list.releaseSession();
}

// A picture saved over a file that the user agreed to replace takes the place of that file alone: nothing else of the
// folder is touched, a file named as the copy's unfinished form included. Where the chosen name is a link, the link is
// what is replaced: the file it leads to, which may lie anywhere, is not written.
TEST_F(MessageList, ASavedPictureReplacesTheChosenFileAndTouchesNoOtherFile)
{
    WxSession &alice = session("wxid_alice");
    list.setShowOriginal(false);
    list.loadSession(&alice, 1);
    list.waitForLoaders();
    const WxChatMsg message = pictureMessage(alice, 950, "the picture's bytes");
    WxChatItemWidget row(&list, &list.bubbleStyle());
    row.bindData(nullptr, &message);
    for (const bool chosenIsALink : {false, true}) {
        const TempFolder folder;
        const TempFolder elsewhere;
        const std::string linked = elsewhere.write("notes.txt", "a file of the user's elsewhere");
        std::string chosen = folder.path("photo.jpg");
        if (chosenIsALink)
            std::filesystem::create_symlink(linked, chosen);
        else
            chosen = folder.write("photo.jpg", "an older photo");
        const std::string neighbour = folder.write("photo.jpg.part", "a download of the user's own");
        FileDialog::setNextAnswer(QString::fromStdString(chosen));
        QTimer chooser;
        QObject::connect(&chooser, &QTimer::timeout, [] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
                for (QAction *action : menu->actions())
                    if (action->text() == T("保存这张图片..."))
                        action->trigger(), menu->close();
        });
        chooser.start(20);
        row.showContextMenu(row.mapToGlobal(row.record()->pictureRect.center()));
        EXPECT_TRUE(waitUntil([&] {
            return !std::filesystem::is_symlink(chosen) && readFileIfAny(chosen) == "the picture's bytes";
        })) << chosenIsALink;
        EXPECT_EQ(readFileIfAny(neighbour), "a download of the user's own");
        EXPECT_EQ(folderContents(folder.path()).size(), 2u);
        EXPECT_EQ(readFileIfAny(linked), "a file of the user's elsewhere") << chosenIsALink;
    }
    list.releaseSession();
}

TEST_F(MessageList, AnEmojiThatDeclaresAHugePictureKeepsItsPlaceholderAndAsksForLittle)
{
    TempFolder cache;
    WxImgLoader::instance().init(cache.qpath("ImgCache"));
    SlowHeadServer server;
    WxSession &peer = session("wxid_silent");
    list.setShowOriginal(false);
    list.loadSession(&peer, 1);
    list.waitForLoaders();
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        // The largest frame the GIF reader takes at all.
        {"animated", hugeGif(16000)},
        {"still", QByteArray::fromStdString(hugePng(20000))},
    };
    for (const Case &c : cases) {
        const WxChatMsg emoji = emojiMessage(server.address("/emoji/") + c.name);
        server.gif = c.bytes;
        server.served = 0;
        const long before = residentMegabytes();
        WxChatItemWidget row(&list, &list.bubbleStyle());
        row.bindData(nullptr, &emoji);
        const QImage placeholder = row.record()->picture.toImage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.served == 1; })) << c.name;
        // Nothing tells that the answer was read and refused: give it the time a picture takes to appear.
        QTest::qWait(500);
        EXPECT_LT(residentMegabytes() - before, 300) << c.name;
        EXPECT_FALSE(row.record()->animated) << c.name;
        EXPECT_EQ(row.record()->picture.toImage(), placeholder) << c.name;
    }
    list.releaseSession();
    WxImgLoader::instance().shutdown();
}

TEST_F(MessageList, RowsOfOneEmojiSentManyTimesShareOneDownload)
{
    TempFolder cache;
    WxImgLoader::instance().init(cache.qpath("ImgCache"));
    SlowHeadServer server;
    QImage still(24, 24, QImage::Format_RGB32);
    still.fill(Qt::blue);
    QBuffer png(&server.gif);
    png.open(QIODevice::WriteOnly);
    still.save(&png, "PNG");
    WxSession &peer = session("wxid_silent");
    list.setShowOriginal(false);
    list.loadSession(&peer, 1);
    list.waitForLoaders();

    // One emoji sent 300 times: every row asks as it is built, and a third of them go before the answer is in.
    const WxChatMsg emoji = emojiMessage(server.address("/emoji/once"), 24, 24);
    constexpr int sent = 300;
    constexpr int goneMeanwhile = 100;
    std::vector<std::unique_ptr<WxChatItemWidget>> rows;
    for (int index = 0; index < sent; ++index) {
        rows.push_back(std::make_unique<WxChatItemWidget>(&list, &list.bubbleStyle()));
        rows.back()->bindData(nullptr, &emoji);
    }
    const QImage placeholder = rows.back()->record()->picture.toImage();
    for (int index = 0; index < goneMeanwhile; ++index)
        rows[size_t(index)].reset();
    const auto shown = [&] {
        return std::all_of(rows.begin() + goneMeanwhile, rows.end(),
                           [&](const auto &row) { return row->record()->picture.toImage() != placeholder; });
    };
    EXPECT_TRUE(QTest::qWaitFor(shown, 20'000));
    EXPECT_EQ(server.served, 1);
    rows.clear();
    list.releaseSession();
    WxImgLoader::instance().shutdown();
}

namespace {

/// The processor time of the whole process so far, in seconds.
double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

TEST_F(MessageList, AnAnimatedEmojiPlaysFromFramesDecodedOnceAwayFromTheWindow)
{
    TempFolder cache;
    WxImgLoader::instance().init(cache.qpath("ImgCache"));
    SlowHeadServer server;
    // Frames of noise that a bubble shows at half their size, fifty a second: each one decoded and scaled again as it
    // comes took a good part of a processor for as long as the emoji showed.
    constexpr int frames = 8;
    server.gif = QByteArray::fromStdString(noisyGif(600, frames, 20));
    ASSERT_LT(server.gif.size(), WxImgLoader::largestDownloadBytes);
    WxSession &peer = session("wxid_silent");
    list.setShowOriginal(false);
    list.loadSession(&peer, 1);
    list.waitForLoaders();
    const WxChatMsg emoji = emojiMessage(server.address("/emoji"), 300, 300);

    Responsiveness loop;
    WxChatItemWidget row(&list, &list.bubbleStyle());
    row.resize(600, 400);
    row.show();
    row.bindData(nullptr, &emoji);
    ASSERT_TRUE(waitUntil([&] { return row.record()->animated; }));
    auto *label = row.findChild<QLabel *>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->geometry(), row.record()->pictureRect);
    // The frames follow one another.
    std::set<qint64> shown;
    EXPECT_TRUE(waitUntil([&] {
        const QImage image = label->grab().toImage();
        shown.insert(qHashBits(image.constBits(), size_t(image.sizeInBytes())));
        return shown.size() >= 3;
    }));

    QElapsedTimer wall;
    wall.start();
    const double before = processorSeconds();
    QTest::qWait(3000);
    const double share = (processorSeconds() - before) / (double(wall.elapsed()) / 1000);
    std::printf("an animated emoji playing: %.1f %% of a processor\n", share * 100);
    EXPECT_LT(share, 0.1 * checkedBuildSlowdown) << "of a processor while it plays";
    EXPECT_LT(loop.takeLongest().ownMs(), 500 * checkedBuildSlowdown);
    row.resetData();
    WxChatItemWidget::finishPictureReads();
    list.releaseSession();
    WxImgLoader::instance().shutdown();
}

TEST_F(MessageList, AnAnimationOfMoreFramesThanItsCapIsCutThere)
{
    // Frames of 300 x 300 pixels kept whole: a hundred of them would hold 36 MB.
    const QByteArray gif = QByteArray::fromStdString(noisyGif(300, 100, 50));
    const AnimationFrames kept = decodeAnimation(gif, QSize(300, 300));
    const qint64 frameBytes = 300 * 300 * 4;
    EXPECT_EQ(qint64(kept.images.size()), largestKeptAnimationBytes / frameBytes);
    EXPECT_LE(kept.bytes(), largestKeptAnimationBytes);
    EXPECT_EQ(kept.delaysMs.front(), 50);
    EXPECT_EQ(kept.loopCount, -1);
    // Kept at the size shown, a frame asks for less: more of them are kept.
    EXPECT_EQ(decodeAnimation(gif, QSize(100, 100)).images.size(), 100u);
}

TEST_F(MessageList, AnAnimationRestsWhileItsBubbleIsHiddenAndGoesOnWhenItShowsAgain)
{
    // A chat page left for another page keeps its rows: their animations went on waking the process many times a
    // second for nothing that could be seen.
    const AnimationFrames frames = decodeAnimation(QByteArray::fromStdString(noisyGif(8, 4, 20)), QSize(8, 8));
    ASSERT_EQ(frames.images.size(), 4u);
    QWidget page;
    auto *label = new QLabel(&page);
    page.show();
    AnimationPlayer player(frames);
    player.play(label);
    EXPECT_TRUE(waitUntil([&] { return player.currentFrame() > 0; }));
    page.hide();
    EXPECT_TRUE(waitUntil([&] { return !player.isRunning(); })) << "an animation nobody can see still plays";
    const int restedAt = player.currentFrame();
    page.show();
    EXPECT_TRUE(waitUntil([&] { return player.isRunning() && player.currentFrame() != restedAt; }));
    // Minimised, the window is still visible to the toolkit, but nobody sees it.
    page.showMinimized();
    EXPECT_TRUE(waitUntil([&] { return !player.isRunning(); })) << "an animation in a minimised window still plays";
    page.showNormal();
    EXPECT_TRUE(waitUntil([&] { return player.isRunning(); }));
    // Covered whole by other windows, as the display server tells, it is still shown, but nobody sees it either.
    WindowSight::instance().setCovered(&page, true);
    EXPECT_TRUE(waitUntil([&] { return !player.isRunning(); })) << "an animation in a covered window still plays";
    WindowSight::instance().setCovered(&page, false);
    EXPECT_TRUE(waitUntil([&] { return player.isRunning(); }));
}

TEST_F(MessageList, AnAnimationLeftWithOneFrameTakesTheRestBackOnceAnotherOnScreenGoes)
{
    // Two animations on screen fill the budget of kept frames, so a third that shows keeps only its first frame.
    // Once one of the two goes, the third has room and asks for its frames again, though nothing paints it anew.
    AnimationFrames frames;
    constexpr int count = 8;
    for (int i = 0; i < count; ++i) {
        frames.images.emplace_back(1024, 1024, QImage::Format_ARGB32_Premultiplied);
        frames.images.back().fill(QColor(i * 30, 0, 0));
        frames.delaysMs.push_back(100);
    }
    ASSERT_EQ(2 * frames.bytes(), largestKeptAnimationsBytes);
    const auto onScreen = [] {
        auto window = std::make_unique<QWidget>();
        auto *label = new QLabel(window.get());
        label->resize(64, 64);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return std::pair{std::move(window), label};
    };
    const auto [firstWindow, firstLabel] = onScreen();
    const auto [secondWindow, secondLabel] = onScreen();
    const auto [thirdWindow, thirdLabel] = onScreen();
    auto first = std::make_unique<AnimationPlayer>(frames);
    first->play(firstLabel);
    AnimationPlayer second(frames);
    second.play(secondLabel);
    int askedAgain = 0;
    AnimationPlayer third(frames, [&askedAgain] { ++askedAgain; });
    third.play(thirdLabel);
    ASSERT_TRUE(third.hasLetGo());
    EXPECT_EQ(third.frameCount(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(askedAgain, 0) << "there was no room for its frames yet";

    first.reset();
    EXPECT_TRUE(waitUntil([&] { return askedAgain == 1; }));
    EXPECT_FALSE(second.hasLetGo());
}

TEST_F(MessageList, AnAnimationOfCountlessTinyFramesIsCutAtItsFrameCap)
{
    // Frames of one pixel weigh next to nothing by their pixels, but each kept frame is an image and a pixmap of its
    // own: a download of a few MB holds a hundred thousand of them, and a screen of such emojis held gigabytes.
    constexpr int frames = 100'000;
    const QByteArray gif = QByteArray::fromStdString(noisyGif(1, frames, 0));
    ASSERT_LT(gif.size(), WxImgLoader::largestDownloadBytes);
    const AnimationFrames kept = decodeAnimation(gif, QSize(1, 1));
    EXPECT_EQ(kept.images.size(), size_t(largestAnimationFrames));
    EXPECT_EQ(kept.delaysMs.size(), kept.images.size());
    // A frame that asks for no time at all stands for the usual tenth of a second.
    EXPECT_EQ(kept.delaysMs.front(), 100);
}

namespace {

/// Bob's chat ends with many emojis, each an animation that keeps as many frames as one animation may.
class EmojiChat : public MessageList
{
protected:
    static constexpr int emojis = 60;
    /// Sixty frames of 100 x 100 pixels shown at 300 x 300: each animation is cut at its own cap.
    static constexpr int side = 300;

    static void SetUpTestSuite()
    {
        MessageList::SetUpTestSuite();
        server = new SlowHeadServer;
        server->gif = QByteArray::fromStdString(noisyGif(100, 60, 100));
        for (int emoji = 0; emoji < emojis; ++emoji)
            addBobMessage(backup->path(), 7000 + emoji, 1900000000LL + 30LL * emoji, 47,
                          R"(<msg><emoji cdnurl=")" + server->address("/emoji/") + std::to_string(emoji) +
                              R"(" width="300" height="300"/></msg>)");
    }

    static void TearDownTestSuite()
    {
        delete server;
        MessageList::TearDownTestSuite();
    }

    /// Whether every emoji row that the list shows plays its animation with all its frames.
    bool shownEmojisPlay()
    {
        for (const WxChatItemWidget *row : rows()) {
            const PaintData_Base *record = row->record();
            if (row->kind() != BubbleKind::Emoji || row->visibleRegion().isEmpty())
                continue;
            // The row's margin may show while its picture does not.
            if (!record->animationLabel || !record->animation)
                return false;
            if (!record->animationLabel->visibleRegion().isEmpty() && record->animation->hasLetGo())
                return false;
        }
        return true;
    }

    /// Scrolls from the end of the chat to its start half a page at a time, with `atEachStep` once the emojis that
    /// show play.
    void scrollUpThroughAll(const std::function<void()> &atEachStep = [] {})
    {
        QScrollBar *bar = list.verticalScrollBar();
        const int steps = emojis * (side + 50) / (list.height() / 2);
        for (int step = 0; step < steps; ++step) {
            ASSERT_TRUE(waitUntil([&] { return shownEmojisPlay(); })) << "step " << step;
            EXPECT_LE(keptAnimationBytes(), largestKeptAnimationsBytes) << "step " << step;
            atEachStep();
            bar->setValue(bar->value() - list.height() / 2);
            list.waitForLoaders();
        }
    }

    static SlowHeadServer *server;
};

SlowHeadServer *EmojiChat::server = nullptr;

} // namespace

TEST_F(EmojiChat, AnimationsScrolledThroughKeepTheirFramesWithinOneBudget)
{
    // Each animation keeps up to 16 MiB of frames: a chat of many, scrolled through, kept every one it had shown.
    TempFolder cache;
    WxImgLoader::instance().init(cache.qpath("ImgCache"));
    WxSession &bob = session("wxid_bob");
    list.setShowOriginal(false);
    const long before = residentMegabytes();
    list.loadSession(&bob, 1);
    list.waitForLoaders();
    QScrollBar *bar = list.verticalScrollBar();
    long most = 0;
    scrollUpThroughAll([&] { most = std::max(most, residentMegabytes() - before); });
    std::printf("%d emojis scrolled through: at most %ld MB more\n", emojis, most);
    EXPECT_LT(most, 200 + checkedBuildHeldBackMegabytes);
    // Those that let their frames go play them again when they show again.
    bar->setValue(bar->maximum());
    list.waitForLoaders();
    EXPECT_TRUE(waitUntil([&] { return shownEmojisPlay(); }));
    list.releaseSession();
    WxChatItemWidget::finishPictureReads();
    WxImgLoader::instance().shutdown();
}

TEST_F(EmojiChat, AnAnimationThatLetItsFramesGoAndCannotBeFetchedAgainShowsItsPlaceholder)
{
    // The frames of an animation that let them go come back by a new download, of one its host did not let be kept;
    // the sender's host may no longer give it, and the bubble must not stay empty.
    server->freshness = "Cache-Control: no-store\r\n";
    TempFolder cache;
    WxImgLoader::instance().init(cache.qpath("ImgCache"));
    list.setShowOriginal(false);
    list.loadSession(&session("wxid_bob"), 1);
    list.waitForLoaders();
    scrollUpThroughAll();
    const QByteArray gif = std::exchange(server->gif, QByteArray());
    QScrollBar *bar = list.verticalScrollBar();
    bar->setValue(bar->maximum());
    list.waitForLoaders();
    const auto shownEmpty = [&] {
        int empty = 0;
        for (const WxChatItemWidget *row : rows()) {
            const PaintData_Base *record = row->record();
            if (row->kind() == BubbleKind::Emoji && !row->visibleRegion().isEmpty() && record->animation &&
                record->animation->keptBytes() == 0)
                ++empty;
        }
        return empty;
    };
    const int served = server->served;
    EXPECT_TRUE(waitUntil([&] { return server->served > served && shownEmpty() == 0; }))
        << shownEmpty() << " emojis on screen show nothing";
    server->gif = gif;
    server->freshness.clear();
    list.releaseSession();
    WxChatItemWidget::finishPictureReads();
    WxImgLoader::instance().shutdown();
}

TEST_F(MessageList, APictureScrolledPastIsNotReadBeforeTheOneThatShows)
{
    // Pictures of forty million pixels, a good part of a second each to read: a list scrolled past many of them, or
    // left, reads none of those it no longer shows before the one it shows now.
    WxSession &alice = session("wxid_alice");
    list.setShowOriginal(false);
    list.loadSession(&alice, 1);
    list.waitForLoaders();
    const std::string png = hugePng(6300);
    QElapsedTimer clock;
    clock.start();
    ASSERT_FALSE(decodedPicture(QByteArray::fromStdString(png)).isNull());
    const qint64 readMs = clock.elapsed();
    constexpr int passed = 8;
    std::vector<WxChatMsg> messages;
    for (int index = 0; index <= passed; ++index)
        messages.push_back(pictureMessage(alice, 950 + index, png));

    clock.restart();
    WxChatItemWidget row(&list, &list.bubbleStyle());
    for (int index = 0; index < passed; ++index) {
        row.bindData(nullptr, &messages[size_t(index)]);
        row.resetData();
    }
    row.bindData(nullptr, &messages.back());
    ASSERT_TRUE(waitUntil([&] { return row.record()->picture.size() == QSize(1024, 1024); }));
    EXPECT_LT(clock.elapsed(), readMs * passed / 2) << "a read takes " << readMs << " ms";
    row.resetData();
    WxChatItemWidget::finishPictureReads();
    list.releaseSession();
}

TEST_F(MessageList, APageOfPicturesEachQuickToReadIsNotAllReadOnTheWindowsThread)
{
    // Pictures of 2000 x 2000, each read in well under a tenth of a second: a page of them, read one after another as
    // their rows were bound, held the window for seconds.
    WxSession &alice = session("wxid_alice");
    list.setShowOriginal(false);
    list.loadSession(&alice, 1);
    list.waitForLoaders();
    const std::string png = hugePng(2000);
    constexpr int pictures = 6;
    std::vector<WxChatMsg> messages;
    for (int index = 0; index < pictures; ++index)
        messages.push_back(pictureMessage(alice, 990 + index, png));

    // Once the window's thread has read one, the others wait for the reader away from it, held here.
    std::promise<void> release;
    largePictureReader().start([held = release.get_future().share()] { held.wait(); });
    std::vector<std::unique_ptr<WxChatItemWidget>> rows;
    for (const WxChatMsg &message : messages) {
        rows.push_back(std::make_unique<WxChatItemWidget>(&list, &list.bubbleStyle()));
        rows.back()->bindData(nullptr, &message);
    }
    const QSize placeholder = missingPicture().size();
    const auto shown = [&] {
        return std::count_if(rows.begin(), rows.end(),
                             [&](const auto &row) { return row->record()->picture.size() != placeholder; });
    };
    EXPECT_LT(shown(), pictures / 2) << "read on the window's thread";
    release.set_value();
    EXPECT_TRUE(waitUntil([&] { return shown() == pictures; }));

    // Once the window's events have had their turn, the next such picture is read at once again.
    rows.push_back(std::make_unique<WxChatItemWidget>(&list, &list.bubbleStyle()));
    rows.back()->bindData(nullptr, &messages.front());
    EXPECT_NE(rows.back()->record()->picture.size(), placeholder) << "a picture alone waits for the reader";
    rows.clear();
    WxChatItemWidget::finishPictureReads();
    list.releaseSession();
}

TEST_F(MessageList, AHugeJpegIsReadWhileTheWindowAnswers)
{
    // A JPEG is decoded an eighth of each side at a time; one that declares 20000 x 20000 still takes a good part of a
    // second to read so, and so does one of fewer pixels whose every block is noise: each of its bytes is decoded.
    WxSession &alice = session("wxid_alice");
    list.setShowOriginal(false);
    list.loadSession(&alice, 1);
    list.waitForLoaders();
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {{"20000 x 20000", uniformJpeg(20000, 3, false)}, {"4000 x 4000 of noise", noisyJpeg(4000)}};
    std::int32_t id = 975;
    for (const auto &c : cases) {
        Stopwatch clock;
        ASSERT_EQ(decodedPicture(QByteArray::fromStdString(c.bytes)).size(), QSize(1024, 1024)) << c.name;
        const std::int64_t readMs = clock.elapsed().ownMs();
        const WxChatMsg message = pictureMessage(alice, id++, c.bytes);

        Responsiveness loop;
        WxChatItemWidget row(&list, &list.bubbleStyle());
        row.bindData(nullptr, &message);
        ASSERT_TRUE(waitUntil([&] { return row.record()->picture.size() == QSize(1024, 1024); })) << c.name;
        EXPECT_LT(loop.takeLongest().ownMs(), readMs / 2) << c.name << ": a read takes " << readMs << " ms";
        row.resetData();
    }
    list.releaseSession();
}

TEST_F(MessageList, ALargePictureReadForTheClipboardLeavesAnythingCopiedMeanwhile)
{
    // The picture takes a good part of a second to read: what the user copies meanwhile is what the clipboard keeps.
    WxSession &alice = session("wxid_alice");
    list.setShowOriginal(false);
    list.loadSession(&alice, 1);
    list.waitForLoaders();
    const WxChatMsg message = pictureMessage(alice, 970, hugePng(6300));
    WxChatItemWidget row(&list, &list.bubbleStyle());
    row.bindData(nullptr, &message);
    WxChatItemWidget::finishPictureReads();

    row.copyPicture();
    QApplication::clipboard()->setText(QStringLiteral("copied later"));
    WxChatItemWidget::finishPictureReads();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copied later"));
    EXPECT_TRUE(QApplication::clipboard()->pixmap().isNull());
    // Left alone, the copy arrives.
    row.copyPicture();
    EXPECT_TRUE(waitUntil([] { return !QApplication::clipboard()->pixmap().isNull(); }));
    QApplication::clipboard()->clear();
    row.resetData();
    list.releaseSession();
}

TEST_F(MessageList, LargeEmojisAndHeadPicturesAreReadWhileTheWindowAnswers)
{
    // Pictures of forty million pixels, as many as a downloaded picture of another format than JPEG may have.
    TempFolder cache;
    WxImgLoader::instance().init(cache.qpath("ImgCache"));
    SlowHeadServer server;
    server.gif = QByteArray::fromStdString(hugePng(6300));
    Stopwatch clock;
    ASSERT_EQ(decodedPicture(server.gif).size(), QSize(1024, 1024));
    const qint64 readMs = clock.elapsed().ownMs();
    WxSession &peer = session("wxid_silent");
    peer.contact.headImgUrl = server.address("/emoji/head");
    peer.contact.resetHeadImage();
    list.setShowOriginal(false);
    list.loadSession(&peer, 1);
    list.waitForLoaders();
    const QImage defaultHead = defaultHeadImage().toImage();

    Responsiveness loop;
    constexpr int emojis = 3;
    std::vector<std::unique_ptr<WxChatItemWidget>> rows;
    for (int index = 0; index < emojis; ++index) {
        const WxChatMsg emoji = emojiMessage(server.address(("/emoji/" + std::to_string(index)).c_str()));
        rows.push_back(std::make_unique<WxChatItemWidget>(&list, &list.bubbleStyle()));
        rows.back()->bindData(nullptr, &emoji);
    }
    // The placeholders show until the pictures have been read.
    for (const auto &row : rows)
        EXPECT_EQ(row->record()->picture.size(), QSize(100, 70));
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(rows.begin(), rows.end(),
                           [](const auto &row) { return row->record()->picture.size() == QSize(1024, 1024); }) &&
               peer.contact.headImageAsync(nullptr).toImage() != defaultHead;
    }));
    EXPECT_EQ(server.served, emojis + 1);
    EXPECT_LT(loop.takeLongest().ownMs(), readMs / 2) << "a read takes " << readMs << " ms";
    rows.clear();
    list.releaseSession();
    WxImgLoader::instance().shutdown();
}

TEST_F(MessageList, AVeryLongTextIsLaidOutOnceAndEachScrollStepPaintsOnlyWhatShows)
{
    std::string words;
    for (int line = 0; words.size() < 400000; ++line)
        words += "第" + std::to_string(line) + "行 a line of words 测试 ";
    std::string name;
    for (int part = 0; name.size() < 400000; ++part)
        name += "wxid_" + std::to_string(part);
    struct Case {
        const char *name;
        const char *peer;
        std::int32_t type;
        std::string raw;
    };
    const Case cases[] = {
        {"text", "wxid_silent", 1, words},
        {"system", "wxid_silent", 10000, words},
        // In a group the sender's name stands above the bubble, on one line.
        {"sender", "1@chatroom", 1, name + ":\nhello"},
    };
    for (const Case &c : cases) {
        WxChatInfiniteList shown;
        shown.resize(600, 600);
        shown.show();
        shown.setShowOriginal(false);
        shown.loadSession(&session(c.peer), 1);
        shown.waitForLoaders();
        WxChatMsg message;
        message.Type = c.type;
        message.Des = 1;
        message.Message = c.raw;
        // What one layout of the whole text costs on this machine: a step that lays it out again costs as much.
        Stopwatch clock;
        WrappedText whole;
        whole.layOut(QString::fromStdString(c.raw), shown.font(), shown.width(), Qt::AlignLeft);
        const qint64 oneLayout = clock.restart().ownMs();
        auto *item = new QListWidgetItem(&shown);
        auto *row = new WxChatItemWidget(&shown, &shown.bubbleStyle());
        shown.setItemWidget(item, row);
        row->bindData(item, &message);
        shown.viewport()->repaint();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown)) << c.name;

        // A change of the list's height alone leaves the text's lines as they were.
        clock.restart();
        shown.resize(600, 500);
        QCoreApplication::sendPostedEvents();
        const qint64 resized = clock.elapsed().ownMs();
        EXPECT_LT(resized * 4, oneLayout) << c.name << ": a resize took " << resized << " ms, a layout " << oneLayout;

        // Forty wheel steps through the message, each painted at once.
        QScrollBar *bar = shown.verticalScrollBar();
        qint64 slowest = 0;
        for (int step = 0; step < 40; ++step) {
            clock.restart();
            bar->setValue(std::min(bar->maximum(), 5000 + step * 120));
            shown.viewport()->repaint();
            slowest = std::max<qint64>(slowest, clock.elapsed().ownMs());
        }
        EXPECT_LT(slowest * 4, oneLayout) << c.name << ": a step took " << slowest << " ms, a layout " << oneLayout;
        shown.releaseSession();
    }
}

TEST_F(MessageList, AVeryLongTextPaintsDownToItsLastLine)
{
    list.loadSession(&session("wxid_silent"), 1);
    list.waitForLoaders();
    WxChatMsg text;
    text.Type = 1;
    text.Des = 1;
    // Some 200,000 characters, lines of Chinese and Latin.
    for (int line = 0; text.Message.size() < 400000; ++line)
        text.Message += "第" + std::to_string(line) + "行 a line of words 测试\n";
    auto *item = new QListWidgetItem(&list);
    auto *row = new WxChatItemWidget(&list, &list.bubbleStyle());
    list.setItemWidget(item, row);
    row->bindData(item, &text);
    ASSERT_GT(row->height(), 80000);

    // The list shows bands near the top, past the coordinates that sixteen bits hold, and at the end: each has letters.
    QScrollBar *bar = list.verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 70000; })) << bar->maximum();
    for (const int top : {100, 40000, 70000, bar->maximum()}) {
        bar->setValue(top);
        QCoreApplication::processEvents();
        const QImage shown = list.viewport()->grab().toImage();
        int dark = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                dark += qGray(shown.pixel(x, y)) < 128 ? 1 : 0;
        EXPECT_GT(dark, 500) << "at " << top << " of " << bar->maximum();
    }
    list.releaseSession();
}

TEST_F(LongChat, AChatLoadedBeforeItsPageIsLaidOutFillsTheListAndScrollsOnceShown)
{
    const TimeLimit limit(std::chrono::seconds(20));
    WxSession &bob = session("wxid_bob");
    total = bob.msgIndex.count(1);
    const int lastPageSize = total - (total - 1) / 48 * 48;
    ASSERT_LE(lastPageSize, 8) << "the last page must be too short to fill the list";
    // A page filled while hidden: its list still has the small size of a widget no layout has placed.
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *hidden = new WxChatInfiniteList(&page);
    layout->addWidget(hidden);
    bob.msgIndex.cachedPageIndex = INT_MAX;
    hidden->loadSession(&bob, 1);
    hidden->waitForLoaders();
    page.resize(600, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        hidden->waitForLoaders();
        return hidden->verticalScrollBar()->maximum() > 0;
    }));
    int earliest = total;
    for (int row = 0; row < hidden->count(); ++row)
        if (auto *widget = dynamic_cast<const WxChatItemWidget *>(hidden->itemWidget(hidden->item(row))))
            if (widget->kind() != BubbleKind::Time && widget->kind() != BubbleKind::None)
                earliest = std::min(earliest, rowIndex(widget));
    EXPECT_LT(earliest, total - lastPageSize);
    // The newest messages, all in view before, still are.
    EXPECT_EQ(hidden->verticalScrollBar()->value(), hidden->verticalScrollBar()->maximum());
    hidden->releaseSession();
}

namespace {

/// The long conversation with one more message whose text does not read, among the oldest ones.
class LongChatWithAnUnreadableMessage : public LongChat
{
protected:
    static void SetUpTestSuite()
    {
        LongChat::SetUpTestSuite();
        addUnreadableBobMessage(backup->path(), 50, 1700003000);
    }
};

} // namespace

TEST_F(LongChatWithAnUnreadableMessage, ShowsTheOtherMessagesOfItsPage)
{
    WxSession &bob = session("wxid_bob");
    total = bob.msgIndex.count(1);
    ASSERT_GT(total, added);
    list.loadSession(&bob, 1);
    list.waitForLoaders();
    EXPECT_EQ(scrollThrough(true).size(), static_cast<size_t>(total - 1));
    list.releaseSession();
}

TEST_F(MessageList, TransfersAndRedPacketsWithVeryLongTitlesAreDrawnAtOnce)
{
    // Their texts stand on one line of a small picture: only what fits is laid out.
    std::string words;
    for (int line = 0; words.size() < 400000; ++line)
        words += "第" + std::to_string(line) + "行 a line of words 测试 ";
    const std::string titles = "<title>" + words + "</title><sendertitle>" + words + "</sendertitle><receivertitle>" +
                               words + "</receivertitle>";
    const std::string raws[] = {
        "<msg><appmsg><type>2000</type>" + titles + "<wcpayinfo><feedesc>￥" + words +
            "</feedesc></wcpayinfo></appmsg></msg>",
        "<msg><appmsg><type>2001</type>" + titles + "<thumburl>https://h/hongbao/1800/hb.png</thumburl></appmsg></msg>",
    };
    list.setShowOriginal(false);
    list.loadSession(&session("wxid_alice"), 1);
    list.waitForLoaders();
    for (const std::string &raw : raws) {
        for (const std::int32_t sent : {0, 1}) {
            WxChatMsg message;
            message.Type = 49;
            message.Des = sent;
            message.Message = raw;
            Stopwatch clock;
            WxChatItemWidget row(&list, &list.bubbleStyle());
            row.bindData(nullptr, &message);
            const Span took = clock.elapsed();
            EXPECT_LT(took.ownMs(), 150 * checkedBuildSlowdown)
                << int(row.kind()) << " sent " << sent << ": " << took.text();
            EXPECT_TRUE(row.kind() == BubbleKind::Transfer || row.kind() == BubbleKind::RedPacket);
            EXPECT_EQ(row.record()->picture.size(), QSize(207, 72));
        }
    }
    list.releaseSession();
}

// A line drawn clipped lays out only the start of a long text, yet all that the line can show: marks that take no
// width of their own, as accents stacked on a letter or joiners, leave the line no shorter.
TEST(VisiblePrefix, HoldsAllThatALineOfTheWidthShowsWhateverItsCharactersWeigh)
{
    const QFontMetrics metrics(QApplication::font());
    QString stacked;
    for (int letter = 0; letter < 200; ++letter)
        stacked += QChar(u'a' + letter % 26) + QString(QChar(0x0301)).repeated(12);
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"letters", QStringLiteral("a line of words ").repeated(2000)},
        {"stacked accents", stacked},
        {"joiners", (QStringLiteral("ab") + QString(QChar(0x200d)).repeated(30)).repeated(200)},
        {"a short text", QStringLiteral("short")},
    };
    constexpr int width = 300;
    for (const auto &c : cases) {
        const QString prefix = visiblePrefix(c.text, width, metrics);
        EXPECT_TRUE(c.text.startsWith(prefix)) << c.name;
        EXPECT_TRUE(prefix == c.text || metrics.horizontalAdvance(prefix) > width) << c.name;
        // Nor is a long text laid out whole.
        EXPECT_TRUE(prefix == c.text || prefix.size() <= c.text.size() / 2) << c.name;
    }
}

// Where the line's end falls inside a character of several code units, as a face of two or a letter with its accents,
// the start holds all of that character: half of one would be drawn as a box or without its accents.
TEST(VisiblePrefix, EndsOnlyBetweenCharacters)
{
    const QFontMetrics metrics(QApplication::font());
    constexpr int width = 300;
    // Wide letters up to near the end of the line, then marks that take no width up to where the line's first
    // guesses end: the character after them is the one that the line ends in.
    QString letters;
    while (metrics.horizontalAdvance(letters + u'M') <= width - 2)
        letters += u'M';
    const auto endingIn = [&](const QString &character, int codeUnitsBefore) {
        QString text = letters + QString(QChar(0x200b)).repeated(2 * (width + 1) - letters.size() - codeUnitsBefore);
        return text + character + QStringLiteral("tail").repeated(400);
    };
    const struct {
        const char *name;
        QString text;
        QString character;
    } cases[] = {
        {"a face of two code units", endingIn(QString::fromUcs4(U"\U0001F600"), 1), QString::fromUcs4(U"\U0001F600")},
        {"a letter with accents", endingIn(QStringLiteral("M\u0301\u0301"), 1), QStringLiteral("M\u0301\u0301")},
    };
    for (const auto &c : cases) {
        const QString prefix = visiblePrefix(c.text, width, metrics);
        EXPECT_TRUE(c.text.startsWith(prefix)) << c.name;
        const int at = c.text.indexOf(c.character);
        EXPECT_TRUE(prefix.size() <= at || prefix.size() >= at + c.character.size())
            << c.name << ": cut at " << prefix.size() << " inside " << at;
    }
}
