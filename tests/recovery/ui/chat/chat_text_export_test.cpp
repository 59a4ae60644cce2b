#include "common/language_manager.h"
#include "common/translate.h"
#include "recovery/ui/chat/export/chat_text_export.h"
#include "recovery/ui/chat/export/message_pages.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "tests/recovery/ui/chat/scanned/scanned_chats.h"
#include "tests/support/files.h"
#include "tests/support/time_limit.h"
#include "tests/support/widgets.h"
#include "tools/sample_chats/sample_chats.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

/// Reads what an export wrote.
class ExportedChats : public ScannedChats
{
protected:
    static QString exported(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return QString::fromUtf8(file.readAll());
    }

    /// Exports a chat while no file may grow past `room` bytes, as on a disk that fills up.
    static ChatExportResult exportWithRoom(WxSession &chat, const QString &folder, rlim_t room)
    {
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limited = old;
        limited.rlim_cur = room;
        setrlimit(RLIMIT_FSIZE, &limited);
        const ChatExportResult result = ChatTextExport::exportSessionToTxt(&chat, folder, 1, {});
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        return result;
    }

    /// What the system says of a file grown past its limit.
    static QString fileTooLarge() { return QString::fromLocal8Bit(std::strerror(EFBIG)); }

    static QString timeOf(int messageId)
    {
        return QDateTime::fromSecsSinceEpoch(1700000000 + 60 * messageId)
            .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
};

/// Bob's chat with messages just before, at and after changes of clocks in a few zones, and in years far apart.
class DatedChats : public ExportedChats
{
protected:
    static void SetUpTestSuite()
    {
        ExportedChats::SetUpTestSuite();
        addTimedMessages(backup->path(), times());
    }

    static std::vector<std::int64_t> times()
    {
        // New York's summer time began and ended, Lord Howe Island's half-hour one ended and began (2023).
        const std::int64_t changes[] = {1678604400, 1699164000, 1680361200, 1696087800};
        std::vector<std::int64_t> all{0, 631152000, 2208988800};
        for (const std::int64_t change : changes)
            all.insert(all.end(), {change - 1, change, change + 1, change + 1799, change + 1800});
        return all;
    }
};

/// Sets the process's time zone while it lives.
class ZoneSetting
{
public:
    explicit ZoneSetting(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneSetting()
    {
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    ZoneSetting(const ZoneSetting &) = delete;
    ZoneSetting &operator=(const ZoneSetting &) = delete;

private:
    bool m_had;
    QByteArray m_previous;
};

} // namespace

TEST_F(DatedChats, TimesAreLocalOnBothSidesOfEveryChangeOfTheClocks)
{
    for (const char *zone : {"America/New_York", "Australia/Lord_Howe", "Asia/Shanghai", "UTC"}) {
        const ZoneSetting setting(zone);
        const TempFolder into;
        ASSERT_TRUE(ChatTextExport::exportSessionToTxt(&session("wxid_bob"), into.qpath(), 1, {}).ok);
        const QString text =
            exported(into.qpath() + T("微信聊天记录") + " - " + session("wxid_bob").contact.displayName() + ".txt");
        for (const std::int64_t time : times()) {
            const QString local = QDateTime::fromSecsSinceEpoch(time).toString(T("yyyy年MM月dd日 hh:mm:ss"));
            const QString content = QStringLiteral("\nat %1\n").arg(time);
            const int at = text.indexOf(content);
            ASSERT_GE(at, 0) << zone << " " << time;
            const int lineStart = text.lastIndexOf('\n', at - 1) + 1;
            EXPECT_EQ(text.mid(lineStart, local.size()), local) << zone << " " << time;
        }
    }
}

TEST_F(ExportedChats, WritesAChatRoomWithItsSendersAndARepeatGetsANumber)
{
    WxSession &room = session("1@chatroom");
    const QString folder = target.qpath();
    ASSERT_TRUE(ChatTextExport::exportSessionToTxt(&room, folder, 1, {}).ok);
    ASSERT_TRUE(ChatTextExport::exportSessionToTxt(&room, folder, 1, {}).ok);

    const QString name = T("微信聊天记录") + " - " + room.contact.displayName();
    const QString text = exported(folder + name + ".txt");
    EXPECT_EQ(text, exported(folder + name + "(0).txt"));
    const QString expected = timeOf(1) + "  --  " + session("wxid_alice").contact.displayName() + "\n大家好\n\n" +
                             timeOf(2) + "  --  wxid_nobody\n我是新来的\n\n" + timeOf(3) + "  --  " +
                             map->find("wxid_owner")->self.displayName() + "\n我也来了\n\n";
    EXPECT_TRUE(text.startsWith(expected)) << text.toStdString();
    EXPECT_FALSE(text.startsWith(QChar(0xFEFF)));
}

TEST_F(ExportedChats, NothingUnderTheFilterWritesNoFileAndSucceeds)
{
    WxSession *existingOnly = nullptr;
    for (auto &[name, chat] : map->find("wxid_owner")->sessions)
        if (!existingOnly && chat.msgIndex.count(1) > 0 && chat.msgIndex.count(2) == 0)
            existingOnly = &chat;
    ASSERT_TRUE(existingOnly);
    const ChatExportResult result = ChatTextExport::exportSessionToTxt(existingOnly, target.qpath(), 2, {});
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(QDir(target.qpath()).isEmpty());
    EXPECT_TRUE(ChatTextExport::exportSessionToTxt(nullptr, target.qpath(), 1, {}).ok);
}

TEST_F(ExportedChats, LeavesThePageTheChatViewShowsAlone)
{
    WxSession &alice = session("wxid_alice");
    ASSERT_TRUE(alice.queryPage(1, 12, 0));
    const std::vector<WxChatMsg> shown = alice.msgIndex.page;
    ASSERT_TRUE(ChatTextExport::exportSessionToTxt(&alice, target.qpath(), 1, {}).ok);
    EXPECT_EQ(alice.msgIndex.cachedPageSize, 12);
    EXPECT_EQ(alice.msgIndex.cachedPageIndex, 0);
    ASSERT_EQ(alice.msgIndex.page.size(), shown.size());
    for (size_t index = 0; index < shown.size(); ++index)
        EXPECT_EQ(alice.msgIndex.page[index].Message, shown[index].Message);
}

TEST_F(ExportedChats, TheWholeTalkHoldsEveryMessageAndLeavesTheShownPageAlone)
{
    WxSession &alice = session("wxid_alice");
    ASSERT_TRUE(alice.queryPage(1, 12, 0));
    const size_t shown = alice.msgIndex.page.size();
    const std::optional<std::vector<WxChatMsg>> whole = fetchWholeTalk(&alice);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), static_cast<size_t>(alice.msgIndex.count(1)));
    EXPECT_GT(whole->size(), shown);
    EXPECT_EQ(alice.msgIndex.cachedPageSize, 12);
    EXPECT_EQ(alice.msgIndex.page.size(), shown);
    EXPECT_FALSE(fetchWholeTalk(nullptr));
}

TEST_F(ExportedChats, AFileThatCannotBeCreatedAsksAndCountsAsFailed)
{
    const QString folder = target.qpath("missing/");
    QStringList asked;
    const auto ask = [&](bool answer) {
        return [&, answer](const QString &path) {
            asked << path;
            return answer;
        };
    };
    ChatExportResult result = ChatTextExport::exportSessionToTxt(&session("wxid_bob"), folder, 1, ask(true));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.cancel);
    EXPECT_FALSE(result.error.isEmpty());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(folder));

    result = ChatTextExport::exportSessionToTxt(&session("wxid_bob"), folder, 1, ask(false));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancel);
}

TEST_F(ExportedChats, AFailingWriteCountsAsFailedAndLeavesNoFileBehind)
{
    // Every write fails as on a full disk, from the first byte or once the file holds a few lines.
    for (const rlim_t room : {rlim_t{0}, rlim_t{100}}) {
        const TempFolder into;
        const ChatExportResult result = exportWithRoom(session("wxid_bob"), into.qpath(), room);
        EXPECT_FALSE(result.ok) << room;
        // The system's own reason, also when the write fails only as the last lines reach the disk.
        EXPECT_EQ(result.error, fileTooLarge()) << room;
        EXPECT_TRUE(QDir(into.qpath()).isEmpty())
            << room << ": " << QDir(into.qpath()).entryList().join(' ').toStdString();
    }
}

namespace {

/// The sample with a chat with Bob far longer than any write buffer.
class LongExportedChats : public ExportedChats
{
protected:
    static void SetUpTestSuite()
    {
        ExportedChats::SetUpTestSuite();
        addLongChat(backup->path(), 3000);
    }
};

} // namespace

TEST_F(LongExportedChats, AWriteFailingPartWayThroughGivesTheSystemsReasonAndLeavesNoFile)
{
    // The disk fills at a buffer's edge, just past one and deep into the chat: a write then takes only part of what
    // it was given, and only the next one says why.
    for (const rlim_t room : {rlim_t{16384}, rlim_t{16484}, rlim_t{70001}, rlim_t{100001}}) {
        const TempFolder into;
        const ChatExportResult result = exportWithRoom(session("wxid_bob"), into.qpath(), room);
        EXPECT_FALSE(result.ok) << room;
        EXPECT_EQ(result.error, fileTooLarge()) << room;
        EXPECT_TRUE(QDir(into.qpath()).isEmpty()) << room;
    }
}

TEST_F(ExportedChats, TheCreateFailureBoxSpeaksTheUsersLanguage)
{
    const TimeLimit limit(std::chrono::seconds(10));
    MessageBoxResponder boxes(QStringLiteral("btn2"));
    EXPECT_FALSE(askToContinueAfterCreateFailure("/no/such/folder/a.txt"));
    ASSERT_EQ(boxes.messages.size(), 1);
    EXPECT_EQ(boxes.messages[0],
              "\"/no/such/folder/a.txt\" cannot be created!\n\nChoose [OK] to go on, [Cancel] to stop.");
}

/// The sample account with a chat with Bob of more than one export page, whose last message runs on into database
/// pages that are damaged: the list of messages still reads, the export page that holds it does not.
class DamagedChats : public ExportedChats
{
protected:
    static void SetUpTestSuite()
    {
        ExportedChats::SetUpTestSuite();
        addLongChat(backup->path(), MessagePages::pageSize + 100);
        addUnreadableBobMessage(backup->path(), 9000, 1800300000);
    }
};

TEST_F(DamagedChats, UnreadablePagesFailTheExportAndKeepWhatWasRead)
{
    WxSession &bob = session("wxid_bob");
    ASSERT_GT(bob.msgIndex.count(1), MessagePages::pageSize);
    const ChatExportResult result = ChatTextExport::exportSessionToTxt(&bob, target.qpath(), 1, {});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.cancel);
    EXPECT_EQ(result.error, T("部分聊天记录无法读取"));
    const QStringList written = QDir(target.qpath()).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1);
    const QString text = exported(target.qpath() + written[0]);
    EXPECT_TRUE(text.contains("\nlong 100\n") && text.contains("\nlong 140\n")) << "the pages read are kept";
    EXPECT_TRUE(text.contains(QString("\nlong %1\n").arg(100 + MessagePages::pageSize + 99)))
        << "the messages that read on the page that did not are kept";
}

TEST(ChatTextExportNames, ReplacesWhatAFileNameCannotHoldAndFitsTheLimit)
{
    const QString prefix = T("微信聊天记录") + " - ";
    EXPECT_EQ(ChatTextExport::txtFileName(QString("a/b:c\nd") + QChar(0) + "e"), prefix + "a_b_c_d_e.txt");
    EXPECT_EQ(ChatTextExport::txtFileName("../x"), prefix + ".._x.txt");

    const QString longName = QString(300, QChar(u'长'));
    const QString name = ChatTextExport::txtFileName(longName);
    EXPECT_TRUE(name.endsWith(".txt"));
    EXPECT_LE((name.chopped(4) + "(99999).txt").toUtf8().size(), 255);
    EXPECT_GT(name.toUtf8().size(), 200);

    useLanguage(LanguageType::ChineseSimplified);
    EXPECT_EQ(ChatTextExport::txtFileName("a/b:c"), T("微信聊天记录") + " - a／b：c.txt");
    useLanguage(LanguageType::English);
}
