#include "common/translate.h"
#include "recovery/ui/chat/friends/wx_frd_list.h"
#include "recovery/ui/chat/messages/paint_data_base.h"
#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/chat/messages/wx_chat_item_widget.h"
#include "recovery/ui/chat/page/we_chat_dlg.h"
#include "recovery/ui/chat/voice/push_label.h"
#include "recovery/wechat/images/wx_img_loader.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_session.h"
#include "tests/recovery/ui/chat/scanned/scanned_chats.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pictures.h"
#include "tests/support/process_memory.h"
#include "tests/support/widgets.h"
#include "tools/sample_chats/sample_chats.h"
#include "uikit/file_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

/// An emoji host whose answer never ends: it streams zeros as fast as they are read, or drips a byte every half
/// second, until the reader hangs up.
std::unique_ptr<LoopbackServer> endlessHost(bool drip)
{
    return std::make_unique<LoopbackServer>([drip](int connection) {
        char request[4096];
        (void)!recv(connection, request, sizeof request, 0);
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n";
        if (send(connection, head.data(), head.size(), MSG_NOSIGNAL) < 0)
            return true;
        const std::string zeros(drip ? 1 : 1 << 16, '\0');
        const timeval patience{.tv_sec = 2, .tv_usec = 0};
        setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        for (int sent = 0; sent < (drip ? 60 : 4096); ++sent) {
            if (drip)
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (send(connection, zeros.data(), zeros.size(), MSG_NOSIGNAL) < 0)
                break;
        }
        return true;
    });
}

std::uintmax_t folderBytes(const std::string &folder)
{
    std::uintmax_t bytes = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        bytes += entry.is_regular_file() ? entry.file_size() : 0;
    return bytes;
}

constexpr int textId = 900, streamId = 901, dripId = 902, voiceId = 903, pictureId = 904, videoId = 905,
              progressiveId = 906;
constexpr int firstLargePictureId = 910, largePictures = 4;

} // namespace

TEST(HostileChat, EveryStepAnswersWithinASecondAndHoldsLittleMemory)
{
    // A chat whose sender has chosen the worst: an emoji that streams without end and one that drips, a voice file
    // of 193 MB, pictures that declare 20000 x 20000 pixels, a message of 200,000 characters, and names as long.
    const auto stream = endlessHost(false);
    const auto drip = endlessHost(true);
    const TempFolder backup;
    writeChatTestAccount(backup.path());
    std::string words;
    for (int line = 0; words.size() < 400000; ++line)
        words += "第" + std::to_string(line) + "行 a line of words 测试 ";
    const auto emoji = [](const LoopbackServer &host) {
        return "<msg><emoji cdnurl=\"http://127.0.0.1:" + std::to_string(host.port()) +
               "/e.png\" width=\"120\" height=\"120\"/></msg>";
    };
    constexpr std::int64_t time = 1900000000;
    addBobMessage(backup.path(), textId, time, 1, words);
    addBobMessage(backup.path(), streamId, time + 1, 47, emoji(*stream));
    addBobMessage(backup.path(), dripId, time + 2, 47, emoji(*drip));
    addBobMessage(backup.path(), voiceId, time + 3, 34, R"(<msg><voicemsg voicelength="60000"/></msg>)");
    const std::string voiceFile = bobMediaFile(backup.path(), "Audio", voiceId, "aud");
    std::ofstream(voiceFile, std::ios::binary) << "\x02#!SILK_V3";
    std::filesystem::resize_file(voiceFile, 193LL << 20);
    std::ofstream(bobMediaFile(backup.path(), "Img", pictureId, "pic"), std::ios::binary) << hugePng(20000);
    addBobMessage(backup.path(), pictureId, time + 4, 3, "<msg><img/></msg>");
    // A JPEG of as many pixels sent in progressive scans, which a reader keeps whole until its last scan.
    std::ofstream(bobMediaFile(backup.path(), "Img", progressiveId, "pic"), std::ios::binary)
        << uniformJpeg(20000, 3, true);
    addBobMessage(backup.path(), progressiveId, time + 4, 3, "<msg><img/></msg>");
    // Pictures of another format than JPEG, of forty million pixels each in a hundred kilobytes.
    for (int id = firstLargePictureId; id < firstLargePictureId + largePictures; ++id) {
        std::ofstream(bobMediaFile(backup.path(), "Img", id, "pic"), std::ios::binary) << hugePng(6300);
        addBobMessage(backup.path(), id, time + 4, 3, "<msg><img/></msg>");
    }
    // A video as a phone records them, of a gigabyte.
    const std::string videoFile = bobMediaFile(backup.path(), "Video", videoId, "mp4");
    std::ofstream(videoFile, std::ios::binary) << "video";
    std::filesystem::resize_file(videoFile, 1LL << 30);
    addBobMessage(backup.path(), videoId, time + 5, 43, "<msg><videomsg/></msg>");

    const TempFolder cache;
    WxImgLoader::instance().init(cache.qpath("ImgCache"));
    WeChatDlg page;
    ASSERT_TRUE(page.setRecoveryData(chatScanBuffer(backup.path())));
    QString longName;
    for (int part = 0; longName.size() < 200000; ++part)
        longName += QStringLiteral("群%1 name ").arg(part);
    for (WxAccount *account : page.controller().accounts()) {
        for (auto &[peer, chat] : account->sessions) {
            chat.contact.remark = longName;
            chat.contact.clearDisplayNameCache();
        }
    }
    page.resize(1000, 700);
    page.show();
    QCoreApplication::processEvents();
    const long before = residentMegabytes();
    resetPeakMemory();
    Responsiveness loop;
    std::map<std::string, Span> longest;

    // Opening: the account, then Bob's chat, whose last page holds every hostile message.
    page.loadAccounts();
    auto *accounts = child<QComboBox>(&page, "cbWxAccounts");
    for (int index = 0; index < accounts->count(); ++index)
        if (reinterpret_cast<WxAccount *>(accounts->itemData(index).value<quintptr>())->self.userName == "wxid_owner")
            accounts->setCurrentIndex(index);
    auto *friends = child<WxFrdList>(&page, "listFriends");
    ASSERT_TRUE(waitUntil([&] { return friends->count() > 0; }));
    auto *list = child<WxChatInfiniteList>(&page, "listWxMsg");
    const auto rowOf = [&](BubbleKind kind) -> WxChatItemWidget * {
        for (int row = 0; row < list->count(); ++row)
            if (auto *widget = dynamic_cast<WxChatItemWidget *>(list->itemWidget(list->item(row))))
                if (widget->kind() == kind)
                    return widget;
        return nullptr;
    };
    for (int row = 0; row < friends->count() && !rowOf(BubbleKind::Voice); ++row) {
        friends->setCurrentRow(row);
        list->waitForLoaders();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(rowOf(BubbleKind::Voice) && rowOf(BubbleKind::Picture) && rowOf(BubbleKind::Emoji));
    longest["open"] = loop.takeLongest();

    // The large pictures show once they are read.
    const auto shownPictures = [&] {
        int shown = 0;
        for (int row = 0; row < list->count(); ++row)
            if (auto *widget = dynamic_cast<WxChatItemWidget *>(list->itemWidget(list->item(row))))
                shown += widget->kind() == BubbleKind::Picture && widget->record()->picture.size() == QSize(1024, 1024);
        return shown;
    };
    EXPECT_TRUE(waitUntil([&] { return shownPictures() == largePictures; })) << shownPictures();
    longest["large pictures"] = loop.takeLongest();

    // Both emojis end within their limit, and keep their placeholder.
    QTest::qWait(WxImgLoader::syncTimeoutMs + 1000);
    longest["emoji downloads"] = loop.takeLongest();
    int placeholders = 0;
    for (int row = 0; row < list->count(); ++row)
        if (auto *widget = dynamic_cast<WxChatItemWidget *>(list->itemWidget(list->item(row))))
            placeholders += widget->kind() == BubbleKind::Emoji && widget->record()->picture.size() == QSize(100, 70);
    EXPECT_EQ(placeholders, 2);
    EXPECT_LT(std::filesystem::exists(cache.path("ImgCache")) ? folderBytes(cache.path("ImgCache")) : 0,
              WxImgLoader::largestDownloadBytes);

    // Scrolling from the top of the long message to the end, a wheel step at a time.
    QScrollBar *bar = list->verticalScrollBar();
    for (int value = 0; value < bar->maximum(); value += 120) {
        bar->setValue(value);
        QCoreApplication::processEvents();
    }
    longest["scroll"] = loop.takeLongest();

    // Playing and saving the voice: each says it cannot be read.
    {
        MessageBoxResponder boxes;
        auto *voice = rowOf(BubbleKind::Voice)->findChild<pushLabel *>();
        ASSERT_TRUE(voice);
        QTest::mouseClick(voice, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return boxes.messages.size() == 1; }));
        EXPECT_EQ(boxes.messages.at(0), T("语音文件无法读取。"));
        longest["play"] = loop.takeLongest();
        FileDialog::setNextAnswer(cache.qpath("voice.mp3"));
        voice->on_menu_clicked();
        ASSERT_TRUE(waitUntil([&] { return boxes.messages.size() == 2; }));
        EXPECT_EQ(boxes.messages.at(1), T("保存失败！"));
        longest["save"] = loop.takeLongest();
        EXPECT_FALSE(std::filesystem::exists(cache.path("voice.mp3")));
    }

    // Copying the picture and the text.
    QApplication::clipboard()->clear();
    rowOf(BubbleKind::Picture)->copyPicture();
    EXPECT_TRUE(waitUntil([] { return !QApplication::clipboard()->image().isNull(); }));
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_LE(std::max(copied.width(), copied.height()), 4096);
    longest["copy picture"] = loop.takeLongest();
    WxChatItemWidget *text = rowOf(BubbleKind::Text);
    ASSERT_TRUE(text);
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            menu->actions().first()->trigger(), menu->close();
    });
    chooser.start(20);
    QApplication::clipboard()->clear();
    for (int row = 0; row < list->count(); ++row)
        if (auto *widget = dynamic_cast<WxChatItemWidget *>(list->itemWidget(list->item(row))))
            if (widget->kind() == BubbleKind::Text && widget->record()->message.text.size() > 100000)
                widget->showContextMenu(widget->mapToGlobal(widget->record()->bubbleRect.center()));
    EXPECT_GT(QApplication::clipboard()->text().size(), 100000);
    longest["copy text"] = loop.takeLongest();

    // Saving the video.
    WxChatItemWidget *video = rowOf(BubbleKind::Video);
    ASSERT_TRUE(video);
    FileDialog::setNextAnswer(cache.qpath("video.mp4"));
    video->showContextMenu(video->mapToGlobal(video->record()->pictureRect.center()));
    ASSERT_TRUE(waitUntil([&] {
        return std::filesystem::exists(cache.path("video.mp4")) &&
               std::filesystem::file_size(cache.path("video.mp4")) == (1ULL << 30);
    }));
    longest["save video"] = loop.takeLongest();
    std::filesystem::remove(cache.path("video.mp4"));
    {
        // One that cannot be written says so, once it has failed.
        MessageBoxResponder boxes;
        FileDialog::setNextAnswer(cache.qpath("no folder/video.mp4"));
        video->showContextMenu(video->mapToGlobal(video->record()->pictureRect.center()));
        ASSERT_TRUE(waitUntil([&] { return !boxes.messages.isEmpty(); }));
        EXPECT_EQ(boxes.messages, QStringList{T("保存失败！")});
    }

    expectAnsweredWithLittleMemory(longest, before);
    page.close();
    WxImgLoader::instance().shutdown();
}
