#include "recovery/ui/chat/browse/chat_browse_controller.h"

#include "common/export_name_counts.h"
#include "common/translate.h"
#include "platform/held_folder.h"
#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/ui/chat/browse/chat_sort.h"
#include "recovery/ui/chat/friends/wx_fd_item_widget.h"
#include "recovery/ui/views/export/export_runner.h"
#include "recovery/wechat/records/wx_account_map.h"

#include <algorithm>
#include <utility>

namespace {

bool isListed(const WxSession &session, const ChatListFilter &filter)
{
    if (!filter.showEmpty && session.msgIndex.count(filter.state) == 0)
        return false;
    const WxContact &contact = session.contact;
    if (filter.typeBit == 0)
        return !contact.has(WxContactFlag::SilentStranger);
    return contact.has(static_cast<WxContactFlag>(filter.typeBit));
}

int chatsWithMessages(const WxAccount &account)
{
    return static_cast<int>(std::count_if(account.sessions.begin(), account.sessions.end(),
                                          [](const auto &entry) { return entry.second.msgIndex.count(WxMsgAll) > 0; }));
}

} // namespace

ChatBrowseController::ChatBrowseController() = default;

ChatBrowseController::~ChatBrowseController()
{
    // The views are gone with the page by now; only the data is left.
    m_releaseViews = nullptr;
    freeMap();
}

bool ChatBrowseController::setRecoveryData(std::vector<char> buffer)
{
    if (buffer.empty())
        return false;
    if (m_map)
        reset();

    RecoveryInfoList records;
    readRecoveryInfoList(records, buffer.data(), buffer.size());
    for (const auto &record : records) {
        if (record->type != RecoveryInfoType::TencentWx)
            continue;
        // Of several chat records the last counts; the maps of the others would otherwise be lost.
        WxAccountMap *map = static_cast<RI_TencentWx &>(*record).accountMap();
        if (map != m_map)
            freeWxAccountMap(m_map);
        m_map = map;
    }
    records.clear();
    buffer.clear();
    takeMap(m_map);
    return true;
}

void ChatBrowseController::setAccountMap(WxAccountMap *map)
{
    if (m_map != map)
        reset();
    takeMap(map);
}

void ChatBrowseController::takeMap(WxAccountMap *map)
{
    m_map = map;
    m_dataReady = true;
    m_messageTotal = 0;
    m_accounts.clear();
    m_chatCounts.clear();
    if (m_map) {
        for (auto &[name, account] : m_map->accounts()) {
            m_accounts.push_back(&account);
            m_chatCounts.push_back(chatsWithMessages(account));
            for (const auto &[peer, session] : account.sessions)
                m_messageTotal += std::max(session.msgIndex.count(WxMsgAll), 0);
        }
    }
}

void ChatBrowseController::reset()
{
    if (m_releaseViews)
        m_releaseViews();
    freeMap();
    m_dataReady = false;
}

WxAccountMap *ChatBrowseController::releaseMap()
{
    if (m_releaseViews)
        m_releaseViews();
    WxAccountMap *map = std::exchange(m_map, nullptr);
    freeMap();
    m_dataReady = false;
    return map;
}

void ChatBrowseController::freeMap()
{
    m_sessions.clear();
    m_selected = nullptr;
    m_shownAccount = nullptr;
    m_listed = false;
    m_accounts.clear();
    m_chatCounts.clear();
    m_messageTotal = 0;
    freeWxAccountMap(m_map);
}

bool ChatBrowseController::showAccount(WxAccount *account, const ChatListFilter &filter)
{
    if (m_listed && account == m_shownAccount && filter == m_filter)
        return false;
    m_shownAccount = account;
    m_filter = filter;
    m_listed = true;
    rebuildSessions();
    if (positionOf(m_selected) < 0)
        m_selected = nullptr;
    return true;
}

std::vector<WxSession *> listedSessions(WxAccount *account, const ChatListFilter &filter)
{
    if (!account)
        return {};
    std::vector<WxSession *> listed;
    std::vector<int> counts;
    for (auto &[peer, session] : account->sessions) {
        if (!isListed(session, filter))
            continue;
        listed.push_back(&session);
        counts.push_back(session.msgIndex.count(filter.state));
    }
    std::vector<WxSession *> sorted;
    sorted.reserve(listed.size());
    for (const size_t position : chatSortOrder(listed, static_cast<ChatSort>(filter.sort), filter.state, counts))
        sorted.push_back(listed[position]);
    return sorted;
}

void ChatBrowseController::rebuildSessions()
{
    m_sessions = listedSessions(m_shownAccount, m_filter);
}

int ChatBrowseController::positionOf(const WxSession *session) const
{
    const auto found = std::find(m_sessions.begin(), m_sessions.end(), session);
    return session && found != m_sessions.end() ? static_cast<int>(found - m_sessions.begin()) : -1;
}

int ChatBrowseController::checkedCount() const
{
    return static_cast<int>(
        std::count_if(m_sessions.begin(), m_sessions.end(), [](const WxSession *session) { return session->checked; }));
}

int ChatBrowseController::checkState() const
{
    const int checked = checkedCount();
    return checked == 0 ? 0 : checked == static_cast<int>(m_sessions.size()) ? 2 : 1;
}

void ChatBrowseController::setAllChecked(bool checked)
{
    for (WxSession *session : m_sessions)
        session->checked = checked;
}

std::vector<WxSession *> ChatBrowseController::checkedSessions() const
{
    std::vector<WxSession *> checked;
    std::copy_if(m_sessions.begin(), m_sessions.end(), std::back_inserter(checked),
                 [](const WxSession *session) { return session->checked; });
    return checked;
}

QString ChatBrowseController::exportFolderFor(const QString &chosen)
{
    const QString folder = ExportRunner::exportFolder(chosen, {});
    return folder.size() > maximumExportPathLength ? QString() : folder;
}

ChatExportSummary ChatBrowseController::exportChecked(const QString &chosen,
                                                      const std::function<void(int done)> &progress,
                                                      const ChatTextExport::AskToContinue &askToContinue)
{
    if (m_exporting)
        return {};
    const HeldFolder held = ExportRunner::openFolder(chosen, {ExportRunner::productFolderName(), T("微信")});
    if (held.state() == HeldFolder::State::Open) {
        // A file is named to the user by the folder's own path, not by the one it is written through.
        const QString written = QString::fromStdString(held.writePath());
        const QString shown = QString::fromStdString(held.shownPath());
        ChatTextExport::AskToContinue askByShownPath;
        if (askToContinue)
            askByShownPath = [&](const QString &path) { return askToContinue(shown + path.mid(written.size())); };
        return exportCheckedInto(written, progress, askByShownPath);
    }
    // Nothing is written: every chat fails for the folder's one reason.
    ChatExportSummary summary;
    summary.refused = held.state() == HeldFolder::State::Refused;
    summary.noFolder = true;
    summary.failed = checkedCount();
    summary.failureLog = T("微信") + QStringLiteral("：\n") + QString::fromStdString(held.shownPath()) +
                         QStringLiteral("：") + QString::fromStdString(held.error().message()) + u'\n';
    return summary;
}

ChatExportSummary ChatBrowseController::exportCheckedInto(const QString &folder,
                                                          const std::function<void(int done)> &progress,
                                                          const ChatTextExport::AskToContinue &askToContinue)
{
    if (m_exporting)
        return {};
    m_exporting = true;
    ChatExportSummary summary = exportSessions(checkedSessions(), m_filter.state, folder, progress, askToContinue, {});
    m_exporting = false;
    return summary;
}

ChatExportSummary ChatBrowseController::exportSessions(const std::vector<WxSession *> &sessions, int filter,
                                                       const QString &folder,
                                                       const std::function<void(int done)> &progress,
                                                       const ChatTextExport::AskToContinue &askToContinue,
                                                       const std::function<bool()> &stopWanted)
{
    ChatExportSummary summary;
    summary.failureLog = T("微信") + QStringLiteral("：\n");
    int done = 0;
    // Chats of one name, such as those of contacts without a nickname, each cost a look-up or two instead of one per
    // chat of that name before.
    const ExportNameCounts names;
    for (WxSession *session : sessions) {
        bool stop = stopWanted && stopWanted();
        if (!stop) {
            const ChatExportResult result =
                WxFdItemWidget::exportSessionToTxt(session, folder + u'/', filter, askToContinue);
            if (result.ok) {
                ++summary.succeeded;
            } else {
                ++summary.failed;
                if (!result.error.isEmpty()) {
                    const QString &nickname = session->contact.nickname;
                    summary.failureLog += (nickname.isEmpty() ? session->contact.displayName() : nickname) +
                                          QStringLiteral("：") + result.error + u'\n';
                }
            }
            stop = !result.ok && result.cancel;
        }
        if (stop) {
            summary.stopped = true;
            summary.notTried = static_cast<int>(sessions.size()) - summary.succeeded - summary.failed;
            break;
        }
        if (progress)
            progress(++done);
    }
    return summary;
}
