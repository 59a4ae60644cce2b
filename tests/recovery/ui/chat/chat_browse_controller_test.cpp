#include "common/export_name_counts.h"
#include "common/translate.h"
#include "recovery/ui/chat/browse/chat_browse_controller.h"
#include "recovery/ui/chat/friends/wx_fd_model.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "tests/recovery/ui/chat/scanned/scanned_chats.h"
#include "tests/support/unprivileged.h"

#include <QCollator>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace {

class BrowsedChats : public ScannedChats
{
protected:
    void SetUp() override
    {
        ScannedChats::SetUp();
        ASSERT_TRUE(controller.setRecoveryData(chatScanBuffer(backup->path())));
        controller.setReleaseViews([this] { ++releases; });
        for (WxAccount *account : controller.accounts())
            if (account->self.userName == "wxid_owner")
                owner = account;
        ASSERT_TRUE(owner);
    }

    ChatBrowseController controller;
    WxAccount *owner = nullptr;
    int releases = 0;
};

} // namespace

TEST_F(BrowsedChats, TakesTheResultWithItsAccountsAndCounts)
{
    EXPECT_TRUE(controller.dataReady());
    std::set<std::string> names;
    int total = 0;
    for (size_t index = 0; index < controller.accounts().size(); ++index) {
        const WxAccount &account = *controller.accounts()[index];
        names.insert(account.self.userName);
        int chats = 0;
        for (const auto &[peer, chat] : account.sessions) {
            total += chat.msgIndex.count(1);
            chats += chat.msgIndex.count(1) > 0;
        }
        EXPECT_EQ(controller.chatCounts()[index], chats) << account.self.userName;
    }
    EXPECT_EQ(names, (std::set<std::string>{"wxid_owner", "wxid_old", "wxid_empty"}));
    EXPECT_GT(total, 0);
    EXPECT_EQ(controller.messageTotal(), total);

    EXPECT_FALSE(controller.setRecoveryData({}));
    EXPECT_TRUE(controller.dataReady());

    controller.reset();
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(controller.dataReady());
    EXPECT_TRUE(controller.accounts().empty());
    EXPECT_EQ(controller.messageTotal(), 0);
}

TEST_F(BrowsedChats, OfTwoChatRecordsTakesTheLastAndFreesTheOther)
{
    // Under the leak checker, a map left behind would fail the run.
    ChatBrowseController twice;
    ASSERT_TRUE(twice.setRecoveryData(chatScanBuffer(backup->path(), 2)));
    EXPECT_EQ(twice.accounts().size(), 3u);
    EXPECT_EQ(twice.messageTotal(), controller.messageTotal());
    // A second result without a reset replaces the first.
    ASSERT_TRUE(twice.setRecoveryData(chatScanBuffer(backup->path())));
    EXPECT_EQ(twice.accounts().size(), 3u);
}

TEST_F(BrowsedChats, FiltersByTypeAndStateAndSortsEachWay)
{
    const auto listed = [&](const ChatListFilter &filter) {
        EXPECT_TRUE(controller.showAccount(owner, filter));
        return controller.sessions();
    };
    const std::vector<WxSession *> all = listed({0, 1, 0});
    ASSERT_GT(all.size(), 3u);
    for (const auto &[peer, chat] : owner->sessions) {
        const bool expected = chat.msgIndex.count(1) > 0 && !chat.contact.has(WxContactFlag::SilentStranger);
        EXPECT_EQ(controller.positionOf(&chat) >= 0, expected) << peer;
    }
    for (size_t index = 1; index < all.size(); ++index)
        EXPECT_GE(all[index - 1]->msgIndex.lastTimeText(1), all[index]->msgIndex.lastTimeText(1));

    const std::vector<WxSession *> deleted = listed({0, 2, 2});
    ASSERT_FALSE(deleted.empty());
    for (size_t index = 0; index < deleted.size(); ++index) {
        EXPECT_GT(deleted[index]->msgIndex.count(2), 0);
        if (index > 0) {
            EXPECT_GE(deleted[index - 1]->msgIndex.count(2), deleted[index]->msgIndex.count(2));
        }
    }

    // Showing the chats without messages too lists those that have no deleted one.
    const std::vector<WxSession *> withEmpty = listed({0, 2, 2, true});
    EXPECT_GT(withEmpty.size(), deleted.size());
    for (const auto &[peer, chat] : owner->sessions)
        EXPECT_EQ(controller.positionOf(&chat) >= 0, !chat.contact.has(WxContactFlag::SilentStranger)) << peer;

    const std::vector<WxSession *> rooms = listed({2, 1, 1});
    ASSERT_FALSE(rooms.empty());
    QCollator chinese{QLocale(QLocale::Chinese, QLocale::AnyCountry)};
    for (size_t index = 0; index < rooms.size(); ++index) {
        EXPECT_TRUE(rooms[index]->contact.has(WxContactFlag::ChatRoom));
        if (index > 0) {
            EXPECT_LE(chinese.compare(rooms[index - 1]->contact.displayName(), rooms[index]->contact.displayName()), 0);
        }
    }
    EXPECT_FALSE(controller.showAccount(owner, {2, 1, 1}));
}

TEST_F(BrowsedChats, TheListModelFiltersAndOrdersTheChatsAsTheControllerDoes)
{
    for (const ChatListFilter &filter :
         {ChatListFilter{0, 1, 0}, ChatListFilter{0, 2, 2}, ChatListFilter{0, 2, 2, true}, ChatListFilter{2, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << filter.typeBit << ' ' << filter.state << ' ' << filter.sort);
        controller.showAccount(owner, filter);
        const std::vector<WxSession *> &listed = controller.sessions();
        WxFdModel model({}, 1, {});
        model.setFilter(owner, filter.typeBit, filter.state, filter.sort, filter.showEmpty, false);
        ASSERT_EQ(model.sessionCount(), static_cast<int>(listed.size()));
        EXPECT_EQ(model.showEmptyFlag(), filter.showEmpty);
        EXPECT_FALSE(*model.checkBoxFlag());
        const WxFdModel fromController(listed, filter.state, {});
        for (WxSession *chat : listed)
            EXPECT_EQ(model.pageOfSession(chat), fromController.pageOfSession(chat));
        int strictPairs = 0;
        for (size_t index = 1; index < listed.size(); ++index) {
            EXPECT_FALSE(model.lessThan(listed[index], listed[index - 1])) << index;
            strictPairs += model.lessThan(listed[index - 1], listed[index]) ? 1 : 0;
        }
        EXPECT_GT(strictPairs, 0);
    }
}

TEST_F(BrowsedChats, AnAccountWithoutChatsListsNothing)
{
    ASSERT_TRUE(controller.showAccount(owner, {}));
    controller.select(controller.sessions().front());
    controller.setAllChecked(true);
    WxAccount *empty = nullptr;
    for (WxAccount *account : controller.accounts())
        if (account->self.userName == "wxid_empty")
            empty = account;
    ASSERT_TRUE(empty);
    EXPECT_TRUE(controller.showAccount(empty, {}));
    EXPECT_TRUE(controller.sessions().empty());
    EXPECT_EQ(controller.selected(), nullptr);
    EXPECT_EQ(controller.checkedCount(), 0);
    EXPECT_TRUE(controller.checkedSessions().empty());
}

TEST_F(BrowsedChats, KeepsTheSelectionWhileItIsListedAndCountsChecks)
{
    ASSERT_TRUE(controller.showAccount(owner, {}));
    WxSession *chosen = controller.sessions().back();
    controller.select(chosen);
    ASSERT_TRUE(controller.showAccount(owner, {0, 1, 2}));
    EXPECT_EQ(controller.selected(), chosen);
    if (!chosen->contact.has(WxContactFlag::ChatRoom)) {
        ASSERT_TRUE(controller.showAccount(owner, {2, 1, 0}));
        EXPECT_EQ(controller.selected(), nullptr);
    }

    ASSERT_TRUE(controller.showAccount(owner, {}));
    EXPECT_EQ(controller.checkState(), 0);
    controller.sessions()[1]->checked = true;
    EXPECT_EQ(controller.checkState(), 1);
    EXPECT_EQ(controller.checkedSessions(), std::vector<WxSession *>{controller.sessions()[1]});
    controller.setAllChecked(true);
    EXPECT_EQ(controller.checkState(), 2);
    EXPECT_EQ(controller.checkedCount(), static_cast<int>(controller.sessions().size()));
}

TEST_F(BrowsedChats, RefusesAnExportFolderPastTheLimit)
{
    const QString added = "/" + T("Lumeno") + "_" + T("恢复");
    const QString fits(ChatBrowseController::maximumExportPathLength - added.size(), u'd');
    EXPECT_EQ(ChatBrowseController::exportFolderFor(fits), fits + added);
    EXPECT_EQ(ChatBrowseController::exportFolderFor(fits + "d"), QString());
}

TEST_F(BrowsedChats, ExportsTheCheckedChatsUnderTheFilterOnceAtATime)
{
    ASSERT_TRUE(controller.showAccount(owner, {0, 3, 0}));
    controller.setAllChecked(true);
    ASSERT_TRUE(QDir().mkpath(target.qpath("chosen")));
    const QString folder = ChatBrowseController::exportFolderFor(target.qpath("chosen"));
    std::vector<int> progress;
    int refusedInside = -1;
    bool namesCountedInside = false;
    const ChatExportSummary summary =
        controller.exportChecked(target.qpath("chosen"),
                                 [&](int done) {
                                     progress.push_back(done);
                                     // Chats of one name are numbered from the last number given out.
                                     namesCountedInside = ExportNameCounts::current() != nullptr;
                                     // A second click while the export runs does nothing.
                                     refusedInside = controller.exportChecked(target.qpath("chosen"), {}, {}).succeeded;
                                 },
                                 {});
    const int listed = static_cast<int>(controller.sessions().size());
    EXPECT_EQ(summary.succeeded, listed);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(static_cast<int>(progress.size()), listed);
    EXPECT_EQ(refusedInside, 0);
    EXPECT_TRUE(namesCountedInside);
    EXPECT_FALSE(ExportNameCounts::current());
    EXPECT_FALSE(controller.exporting());
    const QDir written(folder + "/" + T("微信"));
    EXPECT_EQ(static_cast<int>(written.entryList(QDir::Files).size()), listed);

    controller.exportChecked(target.qpath("chosen"), {}, {});
    EXPECT_EQ(static_cast<int>(written.entryList({"*(0).txt"}, QDir::Files).size()), listed);
    controller.exportChecked(target.qpath("chosen"), {}, {});
    EXPECT_EQ(static_cast<int>(written.entryList({"*(1).txt"}, QDir::Files).size()), listed);
}

TEST_F(BrowsedChats, AnUnwritableFolderCountsEveryChatAsFailedAndStopsWhenAsked)
{
    ASSERT_TRUE(controller.showAccount(owner, {}));
    controller.setAllChecked(true);
    // A contact without a nickname is named in the log as the list shows it.
    WxContact &unnamed = controller.sessions().front()->contact;
    unnamed.nickname.clear();
    unnamed.clearDisplayNameCache();
    const QString shownName = unnamed.displayName();
    ASSERT_FALSE(shownName.isEmpty());
    const std::string blocker = target.write("blocked", "a file where the folder should be");
    int asked = 0;
    const auto askAndGoOn = [&](const QString &) {
        ++asked;
        return true;
    };
    const int listed = static_cast<int>(controller.sessions().size());
    ASSERT_GT(listed, 1);
    // A chosen folder that cannot hold the export's folders fails every chat for its one reason, asked nothing.
    ChatExportSummary summary = controller.exportChecked(QString::fromStdString(blocker), {}, askAndGoOn);
    EXPECT_EQ(summary.failed, listed);
    EXPECT_FALSE(summary.refused);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(summary.failureLog, T("微信") + QStringLiteral("：\n") +
                                      ChatBrowseController::exportFolderFor(QString::fromStdString(blocker)) + "/" +
                                      T("微信") + QStringLiteral("：Not a directory\n"));

    summary = controller.exportCheckedInto(QString::fromStdString(blocker), {}, askAndGoOn);
    EXPECT_EQ(summary.failed, listed);
    EXPECT_EQ(summary.notTried, 0);
    EXPECT_EQ(asked, listed);
    // The log names the category, then one line for each chat.
    EXPECT_TRUE(summary.failureLog.startsWith(T("微信") + QStringLiteral("：\n"))) << summary.failureLog.toStdString();
    EXPECT_EQ(summary.failureLog.count(u'\n'), listed + 1);
    EXPECT_TRUE(summary.failureLog.contains(u'\n' + shownName + QStringLiteral("：")))
        << summary.failureLog.toStdString();
    EXPECT_FALSE(summary.failureLog.contains(QStringLiteral("\n："))) << summary.failureLog.toStdString();

    summary = controller.exportCheckedInto(QString::fromStdString(blocker), {}, [](const QString &) { return false; });
    EXPECT_EQ(summary.failed, 1);
    EXPECT_TRUE(summary.stopped);
    // What the stop left untried is counted apart from what failed, so that the result accounts for every chat.
    EXPECT_EQ(summary.notTried, listed - 1);
}

TEST_F(BrowsedChats, AChatFolderThatAnotherUserLinkedIsRefusedAndNothingLandsThere)
{
    SKIP_UNLESS_ROOT();
    ASSERT_TRUE(controller.showAccount(owner, {}));
    controller.setAllChecked(true);
    // A folder that every user may write in, as /tmp, and a product folder of the user's left open to all.
    const std::string shared = target.path("shared");
    const std::string theirs = shared + "/theirs";
    const QString product = ChatBrowseController::exportFolderFor(QString::fromStdString(shared));
    ASSERT_EQ(chmod(target.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(product.toStdString().c_str(), 0777), 0);
    ASSERT_EQ(chmod(product.toStdString().c_str(), 0777), 0);
    const std::string chats = (product + u'/' + T("微信")).toStdString();
    ASSERT_TRUE(succeedsAsOtherUser(
        [&] { return mkdir(theirs.c_str(), 0777) == 0 && symlink(theirs.c_str(), chats.c_str()) == 0; }));

    const ChatExportSummary summary = controller.exportChecked(QString::fromStdString(shared), {}, {});
    EXPECT_TRUE(summary.refused);
    EXPECT_EQ(summary.succeeded, 0);
    EXPECT_TRUE(QDir(QString::fromStdString(theirs)).isEmpty());
    EXPECT_FALSE(controller.exporting());
}

namespace {

/// Sets or clears a folder's immutable flag, in which not even root creates a file; false where the file system
/// has no such flag.
bool setImmutable(const std::string &folder, bool immutable)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool set = descriptor >= 0 && ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    set = set && ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    if (descriptor >= 0)
        close(descriptor);
    return set;
}

} // namespace

TEST_F(BrowsedChats, AChatFileThatCannotBeMadeIsAskedAboutByItsPathInTheChosenFolder)
{
    ASSERT_TRUE(controller.showAccount(owner, {}));
    controller.setAllChecked(true);
    const QString chats = ChatBrowseController::exportFolderFor(target.qpath("chosen")) + u'/' + T("微信");
    ASSERT_TRUE(QDir().mkpath(chats));
    if (!setImmutable(chats.toStdString(), true))
        GTEST_SKIP() << "the file system keeps no immutable flag, or the caller may not set it";
    QStringList asked;
    const ChatExportSummary summary = controller.exportChecked(target.qpath("chosen"), {}, [&](const QString &path) {
        asked << path;
        return true;
    });
    ASSERT_TRUE(setImmutable(chats.toStdString(), false));
    const int listed = static_cast<int>(controller.sessions().size());
    EXPECT_EQ(summary.failed, listed);
    ASSERT_EQ(asked.size(), listed);
    for (const QString &path : asked)
        EXPECT_TRUE(path.startsWith(chats + u'/')) << path.toStdString();
}
