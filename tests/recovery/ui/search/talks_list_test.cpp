#include "recovery/ui/search/results/q_suspended_scroll_bar.h"
#include "recovery/ui/search/results/q_wx_talks_list_view.h"
#include "recovery/ui/search/results/wx_talk_item.h"
#include "recovery/wechat/images/wx_img_loader.h"
#include "recovery/wechat/records/wx_session.h"
#include "tests/recovery/ui/search/searched_chats.h"
#include "tests/support/loopback_server.h"
#include "tests/support/widgets.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <sys/socket.h>

namespace {

class TalksList : public SearchedChats
{
protected:
    /// A list of every demo chat, by the year of its messages.
    std::unique_ptr<QWxTalksListView> everyChat()
    {
        const QString year = session(demo(), "wxid_mom").msgIndex.lastTimeText(1).left(4);
        auto list = std::make_unique<QWxTalksListView>(nullptr, search(demo(), '4', year));
        QObject::connect(list.get(), &QWxTalksListView::talkItem_pushed,
                         [this](long index) { pushed.push_back(index); });
        list->resize(360, 200);
        list->show();
        return list;
    }

    static void press(QWidget *list, Qt::MouseButton button, QPoint at)
    {
        QMouseEvent event(QEvent::MouseButtonPress, at, list->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(list, &event);
    }

    std::vector<long> pushed;
};

std::vector<bool> selection(const QWxTalksListView &list)
{
    std::vector<bool> selected;
    for (int row = 0; row < list.count(); ++row)
        selected.push_back(list.itemAt(row)->selected);
    return selected;
}

} // namespace

TEST_F(TalksList, ClicksSelectRowsAndOtherButtonsOrMissesClearTheSelection)
{
    const auto list = everyChat();
    ASSERT_GE(list->count(), 5);
    EXPECT_TRUE(list->itemAt(0)->selected);
    EXPECT_EQ(list->itemAt(list->count()), nullptr);

    press(list.get(), Qt::LeftButton, QPoint(100, 52 + 10));
    press(list.get(), Qt::LeftButton, QPoint(100, 52 + 40));
    EXPECT_EQ(pushed, (std::vector<long>{1, 1}));
    EXPECT_TRUE(list->itemAt(1)->selected);

    press(list.get(), Qt::RightButton, QPoint(100, 10));
    EXPECT_EQ(selection(*list), std::vector<bool>(static_cast<size_t>(list->count()), false));
    list->select(list->count());
    EXPECT_EQ(pushed.size(), 2u);

    // The range leaves 20 pixels below the last row; a notch scrolls 17 pixels.
    EXPECT_EQ(list->scrollBar()->maximum(), list->count() * 52 - 200 + 20);
    QWheelEvent notch(QPointF(10, 10), QPointF(list->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.get(), &notch);
    EXPECT_EQ(list->scrollBar()->value(), 17);
    press(list.get(), Qt::LeftButton, QPoint(100, 52 - 17 + 1));
    EXPECT_EQ(pushed.back(), 1);

    list->resize(360, 1000);
    EXPECT_EQ(list->scrollBar()->maximum(), 0);
}

TEST_F(TalksList, AHoveredRowIsPaintedInTheHoverColourEvenWhenSelected)
{
    const auto list = everyChat();
    QMouseEvent move(QEvent::MouseMove, QPoint(200, 10), list->mapToGlobal(QPoint(200, 10)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list.get(), &move);
    EXPECT_TRUE(list->itemAt(0)->hovered && list->itemAt(0)->selected);
    const QImage picture = list->grab().toImage();
    EXPECT_EQ(picture.pixelColor(50, 3), QColor(246, 251, 242));
    EXPECT_EQ(picture.pixelColor(50, 52 + 3), QColor(Qt::white));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list.get(), &leave);
    EXPECT_EQ(list->grab().toImage().pixelColor(50, 3), QColor(230, 251, 232));
}

TEST_F(TalksList, TheDateAndTheCountOfEachRowShowWholeWhateverTheCount)
{
    const auto list = everyChat();
    ASSERT_GE(list->count(), 1);
    WxTalkItem row(list.get(), list->itemAt(0)->session(), {}, {});
    const QString date = row.dateText();
    ASSERT_EQ(date.size(), 10);
    // The rows take the font that the list inherits: the program's, or a somewhat larger one.
    for (const int pixels : {12, 14}) {
        for (const size_t matches : {1, 999, 200000, 2000000}) {
            row.records.resize(matches);
            QFont font = list->font();
            font.setPixelSize(pixels);
            list->setFont(font);
            const QFontMetrics metrics(list->font());
            const QRect shown = row.dateRect();
            const QRect count = row.countRect();
            EXPECT_EQ(row.countText(), QString::number(matches));
            EXPECT_LE(shown.x() + metrics.horizontalAdvance(date), shown.right()) << pixels << " " << matches;
            EXPECT_LT(shown.right(), count.left());
            EXPECT_LE(count.x() + metrics.horizontalAdvance(row.countText()), count.right() + 1)
                << pixels << " " << matches;
            EXPECT_LT(count.right(), list->width() - 8) << "clear of the scroll bar";
            EXPECT_LT(row.nameRect().right(), shown.left());
        }
    }
}

TEST_F(TalksList, AHeadPictureThatArrivesAfterTheListIsGoneChangesOnlyTheContact)
{
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(png.size()) +
        "\r\nConnection: close\r\n\r\n" + png.toStdString();
    const LoopbackServer server([answer](int connection) {
        std::string request;
        char received[4096];
        for (ssize_t got = 1; got > 0 && request.find("\r\n\r\n") == std::string::npos;) {
            got = recv(connection, received, sizeof received, 0);
            request.append(received, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        }
        send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        return true;
    });

    const TempFolder cache;
    WxImgLoader::instance().init(cache.qpath());
    WxContact &contact = session(bulk(), "wxid_peer0").contact;
    // A contact whose picture is not in the backup: the row asks for the download.
    contact.backupIndex = nullptr;
    contact.resetHeadImage();
    contact.headImgUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/peer0/132";
    auto list = std::make_unique<QWxTalksListView>(nullptr, search(bulk(), '1', QStringLiteral("第250条")));
    const QImage standIn = contact.headPixmap;
    list.reset();
    constexpr int downloadLimitMs = 10'000;
    EXPECT_TRUE(QTest::qWaitFor([&] { return contact.headPixmap != standIn; }, downloadLimitMs));
    WxImgLoader::instance().shutdown();
}
