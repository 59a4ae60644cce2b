#include "recovery/wechat/messages/wx_msg_index.h"

#include "recovery/backup/sqlite_db.h"
#include "recovery/wechat/damaged_chat_reads.h"
#include "recovery/wechat/fts/rv_wx_fts_msg.h"
#include "recovery/wechat/fts/wx_fts_cursor.h"
#include "recovery/wechat/fts/wx_fts_index.h"
#include "recovery/wechat/messages/wx_chat_table_cursor.h"
#include "recovery/wechat/records/wx_account.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr std::int32_t noUpperBound = -1;
constexpr std::int32_t systemMessageType = 10000;
constexpr std::int32_t textType = 1;
constexpr std::int32_t appMessageType = 49;
constexpr std::int32_t massSendType = 20000;
constexpr std::int32_t ftsMessageType = -1;

bool matches(WxRunKind kind, int filter)
{
    switch (filter) {
    case WxMsgAll: return true;
    case WxMsgExistingOnly: return kind == WxRunKind::Live;
    case WxMsgDeletedOnly: return kind != WxRunKind::Live;
    default: return false;
    }
}

bool follows(std::int32_t id, std::int32_t previous)
{
    return std::int64_t{id} == std::int64_t{previous} + 1;
}

} // namespace

bool WxMsgIndex::bind(WxSession &session, bool resolve)
{
    m_session = &session;
    m_chatTable = nullptr;
    liveCount = deletedCount = 0;
    lastLiveTime = lastDeletedTime = 0;
    m_ftsTables.reset();
    m_carvedOfUserId = INT_MIN;
    m_claimedById.clear();
    m_liveUnknown = false;
    m_doubtful.clear();
    m_heldByUnknown.clear();
    cachedPageIndex = INT_MAX;
    if (!resolve)
        return true;

    if (WxFtsIndex *index = session.owner->ftsIndex()) {
        m_ftsTables.lookupUser(*index, session.contact.userName);
        if (m_ftsTables.usernameid() < 0)
            if (const auto lost = session.owner->ftsUserOfLostRow(session.contact.md5))
                m_ftsTables.adoptUser(*index, *lost);
    }
    m_chatTable = session.owner->msgDbs.table("Chat_" + session.contact.md5);
    if (m_chatTable)
        m_chatTable->claimed = true;
    m_liveUnknown = session.owner->msgDbs.listingLost() || (m_chatTable && m_chatTable->unread);
    m_heldByUnknown = session.owner->msgDbs.heldByUnknownTables(m_chatTable);
    return buildRuns();
}

void WxMsgIndex::openRun(WxRunKind kind, std::int32_t first)
{
    m_open = {kind, first, first};
    m_runOpen = true;
}

void WxMsgIndex::closeRun(std::int32_t last)
{
    runsChanged();
    m_open.last = last;
    m_runs.push_back(m_open);
    m_runOpen = false;
}

bool WxMsgIndex::buildRuns()
{
    runsChanged();
    m_runs.clear();
    m_runOpen = false;
    const bool deletedContact = m_session->contact.has(WxContactFlag::Deleted);
    const WxRunKind liveKind = deletedContact ? WxRunKind::DeletedLive : WxRunKind::Live;
    bool built = true;
    try {
        std::int32_t previous = 0;
        if (m_chatTable) {
            // The IDs are read before the gaps are filled, so that a row read out of its order is known in every gap.
            // The conversation's last time is that of the latest of these rows: a row that the walk passed over, as
            // one of a page whose cells lie or of another tree's leaf copied into the table, shows nowhere.
            std::vector<std::int32_t> liveIds;
            auto cursor = WxMsgDbTeam::QryHelper::create(m_chatTable);
            while (cursor && cursor->next()) {
                if (m_session->owner->cancelled())
                    return false;
                liveIds.push_back(cursor->localId());
                lastLiveTime = std::max(lastLiveTime, cursor->createTime());
            }
            // The live rows of a damaged page are gone from the walk; the full-text index may fill their IDs.
            if (cursor && cursor->passedDamage())
                countDamagedChatRead();
            m_doubtful = m_chatTable->doubtful;
            if (cursor)
                m_doubtful.insert(m_doubtful.end(), cursor->doubtful().begin(), cursor->doubtful().end());
            for (const std::int32_t id : liveIds) {
                ++liveCount;
                if (!m_runOpen) {
                    fillGapFromFts(0, id);
                    openRun(liveKind, id);
                } else if (!follows(id, previous)) {
                    closeRun(previous);
                    fillGapFromFts(previous, id);
                    openRun(liveKind, id);
                }
                previous = id;
            }
            if (m_runOpen)
                closeRun(previous);
        }
        fillGapFromFts(previous, noUpperBound);
    } catch (const std::exception &) {
        m_runOpen = false;
        built = false;
    }
    if (deletedContact) {
        deletedCount += liveCount;
        liveCount = 0;
        lastDeletedTime = std::max(lastDeletedTime, lastLiveTime);
    }
    return built;
}

void WxMsgIndex::fillGapFromFts(std::int32_t from, std::int32_t to)
{
    auto cursor = FtsXTables::QryHelper::create(m_ftsTables, from, to);
    if (!cursor)
        return;
    std::int32_t at = from;
    while (cursor->next()) {
        const std::int32_t id = cursor->mesLocalId();
        if (!indexEntryIsDeleted(id))
            continue;
        ++deletedCount;
        if (!m_runOpen) {
            fillGapFromCarvedFts(at, id);
            openRun(WxRunKind::FtsIndex, id);
        } else if (id == at) {
            --deletedCount; // a second index entry of the same message
        } else if (!follows(id, at)) {
            closeRun(at);
            fillGapFromCarvedFts(at, id);
            openRun(WxRunKind::FtsIndex, id);
        }
        lastDeletedTime = std::max(lastDeletedTime, cursor->createTime());
        at = id;
    }
    if (m_runOpen)
        closeRun(at);
    fillGapFromCarvedFts(at, to);
}

bool WxMsgIndex::indexEntryIsDeleted(std::int32_t id) const
{
    // Live rows may lie where a page gave keys out of order.
    if (inStretches(m_doubtful, id))
        return false;
    if (!m_liveUnknown && !inStretches(m_heldByUnknown, id))
        return true;
    return m_chatTable && std::ranges::any_of(m_chatTable->ranges, [id](const WxMsgRange &range) {
               return range.minId <= id && id <= range.maxId;
           });
}

const std::vector<RvWxFtsMsg *> &WxMsgIndex::carvedRowsOfUser()
{
    if (m_carvedOfUserId != m_ftsTables.usernameid()) {
        m_carvedOfUser.clear();
        m_carvedOfUserId = m_ftsTables.usernameid();
        if (m_session && m_session->owner->carvedMsgs)
            m_carvedOfUser = m_session->owner->carvedMsgsOfUser(m_carvedOfUserId);
    }
    return m_carvedOfUser;
}

void WxMsgIndex::fillGapFromCarvedFts(std::int32_t from, std::int32_t to)
{
    std::int32_t at = from;
    for (RvWxFtsMsg *row : carvedRowsOfUser()) {
        const std::int32_t id = row->MesLocalID;
        if (id <= at)
            continue;
        if (to > 0 && id >= to)
            break;
        // A copy of an index entry that the index still holds is that entry, which has had its say.
        if (!m_ftsTables.empty() && m_ftsTables.holdsEntry(id, row->CreateTime))
            continue;
        ++deletedCount;
        row->claimed = true;
        m_claimedById[id].push_back(row);
        if (!m_runOpen) {
            openRun(WxRunKind::Carved, id);
        } else if (!follows(id, at)) {
            closeRun(at);
            openRun(WxRunKind::Carved, id);
        }
        lastDeletedTime = std::max(lastDeletedTime, row->CreateTime);
        at = id;
    }
    if (m_runOpen)
        closeRun(at);
}

void WxMsgIndex::insertRun(size_t position, std::int32_t id)
{
    runsChanged();
    m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(position), WxMsgRun{WxRunKind::Record, id, id});
}

void WxMsgIndex::insertRecordRun(WxSessionRecord &record)
{
    runsChanged();
    const std::int32_t id = record.msg.MesLocalID;
    // A record where live rows may lie unseen may be one of them.
    if (!indexEntryIsDeleted(id))
        return;
    const auto keeps = [](const WxMsgRun &run) { return run.kind == WxRunKind::Live || run.kind == WxRunKind::Record; };

    // A record on a message that is already listed takes that message's place, or is dropped.
    const auto containing =
        std::ranges::find_if(m_runs, [id](const WxMsgRun &run) { return run.first <= id && id <= run.last; });
    if (containing != m_runs.end()) {
        const size_t c = static_cast<size_t>(containing - m_runs.begin());
        WxMsgRun &run = m_runs[c];
        if (keeps(run))
            return;
        if (run.first < id && id < run.last) {
            const WxMsgRun after{run.kind, id + 1, run.last};
            run.last = id - 1;
            m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(c + 1),
                          {WxMsgRun{WxRunKind::Record, id, id}, after});
        } else if (id == run.last && run.first < id) {
            run.last = id - 1;
            insertRun(c + 1, id);
        } else if (c > 0 && m_runs[c - 1].kind == WxRunKind::Record && follows(id, m_runs[c - 1].last)) {
            m_runs[c - 1].last = id;
            if (run.first == run.last)
                m_runs.erase(m_runs.begin() + static_cast<std::ptrdiff_t>(c));
            else
                run.first = id + 1;
        } else if (run.first == run.last) {
            run.kind = WxRunKind::Record;
        } else {
            run.first = id + 1;
            insertRun(c, id);
        }
        adoptRecord(record);
        return;
    }

    size_t r = m_runs.size();
    while (r > 0 && std::int64_t{id} < std::int64_t{m_runs[r - 1].first} - 1)
        --r;
    if (r == 0) {
        insertRun(0, id);
    } else {
        const size_t c = r - 1;
        WxMsgRun &run = m_runs[c];
        if (std::int64_t{id} > std::int64_t{run.last} + 1) {
            insertRun(c + 1, id);
        } else if (follows(id, run.last)) {
            if (run.kind == WxRunKind::Record)
                run.last = id;
            else
                insertRun(c + 1, id);
        } else if (c > 0 && m_runs[c - 1].kind == WxRunKind::Record && follows(id, m_runs[c - 1].last)) {
            // The record closes the gap between two runs.
            if (run.kind == WxRunKind::Record) {
                m_runs[c - 1].last = run.last;
                m_runs.erase(m_runs.begin() + static_cast<std::ptrdiff_t>(c));
            } else {
                m_runs[c - 1].last = id;
            }
        } else if (run.kind == WxRunKind::Record) {
            run.first = id;
        } else {
            insertRun(c, id);
        }
    }
    ++deletedCount;
    adoptRecord(record);
}

void WxMsgIndex::adoptRecord(WxSessionRecord &record)
{
    record.contact.setChatRoomFlag();
    WxChatMsg &message = record.msg;
    if (record.contact.has(WxContactFlag::ChatRoom) && message.Type < systemMessageType && message.Des != 0 &&
        message.senderUserName().empty())
        message.Message = record.sender + ":\n" + message.Message;
    lastDeletedTime = std::max(lastDeletedTime, message.CreateTime);
    WxContact &peer = m_session->contact;
    if (peer.headImgUrl.empty())
        peer.headImgUrl = record.contact.headImgUrl;
    if (!record.contact.remark.isEmpty())
        peer.remark = record.contact.remark;
    m_session->markHasRecord(false);
}

void WxMsgIndex::insertLsmRecords(std::map<std::int32_t, WxSessionRecord> &records)
{
    for (auto &[id, record] : records)
        insertRecordRun(record);
}

void WxMsgIndex::insertCarvedFtsMsg(RvWxFtsMsg &message)
{
    runsChanged();
    const std::int32_t id = message.MesLocalID;
    const WxMsgRun single{WxRunKind::Carved, id, id};
    if (m_runs.empty()) {
        m_runs.push_back(single);
    } else {
        size_t p = 0;
        while (true) {
            WxMsgRun &run = m_runs[p];
            if (run.first <= id && id <= run.last) {
                m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(p), single);
                m_hasRelisted = true;
            } else if (p + 1 < m_runs.size() && std::int64_t{id} >= std::int64_t{m_runs[p + 1].first} - 1) {
                ++p;
                continue;
            } else if (run.kind == WxRunKind::Carved && follows(run.first, id)) {
                run.first = id;
            } else if (run.kind == WxRunKind::Carved && follows(id, run.last)) {
                run.last = id;
            } else {
                m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(id < run.first ? p : p + 1), single);
            }
            break;
        }
    }
    lastDeletedTime = std::max(lastDeletedTime, message.CreateTime);
    if (m_ftsTables.usernameid() == -1)
        m_ftsTables.setUsernameid(message.usernameid);
    else
        message.usernameid = m_ftsTables.usernameid();
    m_carvedOfUserId = INT_MIN;
    ++deletedCount;
    message.claimed = true;
    m_claimedById[id].push_back(&message);
}

void WxMsgIndex::markContactDeleted()
{
    runsChanged();
    for (WxMsgRun &run : m_runs) {
        if (run.kind == WxRunKind::Live)
            run.kind = WxRunKind::DeletedLive;
    }
    deletedCount += liveCount;
    liveCount = 0;
    lastDeletedTime = std::max(lastDeletedTime, lastLiveTime);
    cachedPageIndex = INT_MAX;
}

std::int32_t WxMsgIndex::count(int filter) const
{
    switch (filter) {
    case WxMsgExistingOnly: return liveCount;
    case WxMsgDeletedOnly: return deletedCount;
    default: return liveCount + deletedCount;
    }
}

QString WxMsgIndex::lastTimeText(int filter) const
{
    std::int64_t time = 0;
    switch (filter) {
    case WxMsgExistingOnly: time = lastLiveTime; break;
    case WxMsgDeletedOnly: time = lastDeletedTime; break;
    default: time = std::max(lastLiveTime, lastDeletedTime); break;
    }
    const auto seconds = static_cast<std::uint32_t>(time);
    // Compared and searched as ASCII digits, whatever digits the system's locale writes.
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(seconds), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void WxMsgIndex::updatePageCount(int filter, int pageSize)
{
    pageCount = pageSize < 1 ? 0 : static_cast<int>((std::int64_t{count(filter)} + pageSize - 1) / pageSize);
}

void WxMsgIndex::slicePage(std::vector<WxMsgRun> &pieces, int filter, int pageSize, int pageIndex) const
{
    for (const auto &[piece, runIndex] : slice(filter, pageSize, pageIndex))
        pieces.push_back(piece);
}

void WxMsgIndex::buildPrefixSums() const
{
    for (const int filter : {WxMsgAll, WxMsgDeletedOnly, WxMsgExistingOnly}) {
        std::vector<std::int64_t> &counts = m_prefixCounts[static_cast<size_t>(filter)];
        std::vector<size_t> &runs = m_prefixRuns[static_cast<size_t>(filter)];
        counts.assign(1, 0);
        runs.clear();
        for (size_t runIndex = 0; runIndex < m_runs.size(); ++runIndex) {
            if (!matches(m_runs[runIndex].kind, filter))
                continue;
            runs.push_back(runIndex);
            counts.push_back(counts.back() + m_runs[runIndex].length());
        }
    }
    m_prefixValid = true;
}

std::vector<std::pair<WxMsgRun, size_t>> WxMsgIndex::slice(int filter, int pageSize, int pageIndex) const
{
    std::vector<std::pair<WxMsgRun, size_t>> pieces;
    if (pageSize < 1 || pageIndex < 0 || filter < WxMsgAll || filter > WxMsgExistingOnly)
        return pieces;
    if (!m_prefixValid)
        buildPrefixSums();
    const std::vector<std::int64_t> &counts = m_prefixCounts[static_cast<size_t>(filter)];
    const std::vector<size_t> &runs = m_prefixRuns[static_cast<size_t>(filter)];
    const std::int64_t skip = std::int64_t{pageIndex} * pageSize;
    // The matching run in which the page begins: the last whose preceding count is at most `skip`.
    const auto after = std::ranges::upper_bound(counts, skip);
    size_t position = static_cast<size_t>(after - counts.begin()) - 1;
    std::int64_t taken = 0;
    for (; position < runs.size(); ++position) {
        const size_t runIndex = runs[position];
        WxMsgRun piece = m_runs[runIndex];
        if (counts[position] < skip)
            piece.first = static_cast<std::int32_t>(piece.first + (skip - counts[position]));
        taken += piece.length();
        if (taken >= pageSize) {
            piece.last = static_cast<std::int32_t>(piece.last - (taken - pageSize));
            pieces.emplace_back(piece, runIndex);
            return pieces;
        }
        pieces.emplace_back(piece, runIndex);
    }
    return pieces;
}

void WxMsgIndex::fillPiece(const WxMsgRun &piece, size_t runIndex, bool deletedContact)
{
    switch (piece.kind) {
    case WxRunKind::Live:
    case WxRunKind::DeletedLive: {
        auto cursor = WxMsgDbTeam::QryRangeHelper::create(m_chatTable, piece.first, piece.last);
        while (cursor && cursor->next()) {
            SQLiteStatementEx &row = cursor->row();
            WxChatMsg &message = page.emplace_back();
            message.deleted = deletedContact || piece.kind == WxRunKind::DeletedLive;
            message.Message = columnText(row, "Message", {});
            message.CreateTime = columnInt64(row, "CreateTime", 0);
            message.Des = columnInt(row, "Des", 0);
            message.Type = columnInt(row, "Type", 0);
            message.MesLocalID = columnInt(row, "MesLocalID", 0);
        }
        // A message that was counted and does not read fails the page, so that the reader is told; the others stay.
        if (cursor && cursor->passedDamage())
            pageIncomplete = true;
        break;
    }
    case WxRunKind::FtsIndex: {
        auto cursor = FtsXTables::QryMsgHlp::create(m_ftsTables, piece.first, piece.last);
        bool any = false;
        std::int32_t previous = 0;
        while (cursor && cursor->next()) {
            // One message per ID, however many index entries it has.
            const std::int32_t id = cursor->mesLocalId();
            if (any && id == previous)
                continue;
            any = true;
            previous = id;
            WxChatMsg &message = page.emplace_back();
            message.deleted = true;
            message.Message = cursor->message();
            message.CreateTime = cursor->createTime();
            message.Des = 1;
            message.Type = ftsMessageType;
        }
        break;
    }
    case WxRunKind::Record:
        for (std::int64_t id = piece.first; id <= piece.last; ++id) {
            WxChatMsg &message = page.emplace_back();
            const WxSessionRecord *record = nullptr;
            if (m_session->record && m_session->record->msg.MesLocalID == id)
                record = m_session->record;
            else if (m_session->lsmRecords) {
                const auto found = m_session->lsmRecords->find(static_cast<std::int32_t>(id));
                if (found != m_session->lsmRecords->end())
                    record = &found->second;
            }
            if (record) {
                message = record->msg;
                message.deleted = true;
            }
        }
        break;
    case WxRunKind::Carved: {
        for (std::int64_t id = piece.first; id <= piece.last; ++id) {
            const auto rows = m_claimedById.find(static_cast<std::int32_t>(id));
            if (rows == m_claimedById.end())
                continue;
            // An ID listed by several runs shows its n-th carved row in its n-th run.
            const auto earlier =
                !m_hasRelisted
                    ? 0
                    : std::count_if(m_runs.begin(), m_runs.begin() + static_cast<std::ptrdiff_t>(runIndex),
                                    [id](const WxMsgRun &run) {
                                        return run.kind == WxRunKind::Carved && run.first <= id && id <= run.last;
                                    });
            if (static_cast<size_t>(earlier) < rows->second.size()) {
                WxChatMsg &message = page.emplace_back(*rows->second[static_cast<size_t>(earlier)]);
                message.deleted = true;
            }
        }
        break;
    }
    }
}

bool WxMsgIndex::queryPage(int filter, int pageSize, int pageIndex)
{
    updatePageCount(filter, pageSize);
    if (filter == cachedFilter && pageSize == cachedPageSize && pageIndex == cachedPageIndex)
        return pageCount > 0;
    page.clear();
    pageIncomplete = false;
    if (pageIndex >= pageCount)
        pageIndex = pageCount - 1;
    cachedFilter = filter;
    cachedPageSize = pageSize;
    cachedPageIndex = pageIndex;
    if (pageCount < 1)
        return false;

    const auto pieces = slice(filter, pageSize, pageIndex);
    const bool deletedContact = m_session->contact.has(WxContactFlag::Deleted);
    try {
        for (const auto &[piece, runIndex] : pieces) {
            fillPiece(piece, runIndex, deletedContact);
            if (page.size() >= static_cast<size_t>(pageSize)) {
                page.resize(static_cast<size_t>(pageSize));
                break;
            }
        }
    } catch (const std::exception &) {
        pageIncomplete = true;
    }
    const std::string &userName = m_session->contact.userName;
    const std::int32_t textAs = userName == "newsapp" ? appMessageType : userName == "masssendapp" ? massSendType : 0;
    if (textAs != 0) {
        for (WxChatMsg &message : page) {
            if (message.Type == textType)
                message.Type = textAs;
        }
    }
    if (pageIncomplete) {
        // A failed page is not kept: the same request reads again.
        cachedFilter = 0;
        cachedPageIndex = INT_MAX;
        return false;
    }
    return true;
}

const WxMsgRun *WxMsgIndex::runAt(std::int32_t id) const
{
    // The runs are sorted by their first ID; only an unknown contact's carved rows may be listed twice.
    auto after = std::ranges::upper_bound(m_runs, id, {}, &WxMsgRun::first);
    while (after != m_runs.begin()) {
        --after;
        if (after->last >= id)
            return &*after;
        if (after->kind != WxRunKind::Carved)
            break;
    }
    return nullptr;
}

bool WxMsgIndex::listsCopyOf(const RvWxFtsMsg &row)
{
    const WxMsgRun *run = runAt(row.MesLocalID);
    if (!run)
        return false;
    try {
        if (run->kind == WxRunKind::FtsIndex) {
            auto cursor = FtsXTables::QryMsgHlp::create(m_ftsTables, row.MesLocalID, row.MesLocalID);
            while (cursor && cursor->next())
                if (cursor->createTime() == row.CreateTime && cursor->message() == row.Message)
                    return true;
            return false;
        }
        if (run->kind == WxRunKind::Carved) {
            const auto claimed = m_claimedById.find(row.MesLocalID);
            return claimed != m_claimedById.end() &&
                   std::ranges::any_of(claimed->second, [&row](const RvWxFtsMsg *taken) {
                       return taken->CreateTime == row.CreateTime && taken->Message == row.Message;
                   });
        }
        if (run->kind != WxRunKind::Live && run->kind != WxRunKind::DeletedLive)
            return false;
        auto cursor = WxMsgDbTeam::QryRangeHelper::create(m_chatTable, row.MesLocalID, row.MesLocalID);
        while (cursor && cursor->next()) {
            SQLiteStatementEx &live = cursor->row();
            if (columnInt64(live, "CreateTime", 0) == row.CreateTime && columnText(live, "Message", {}) == row.Message)
                return true;
        }
    } catch (const std::exception &) {
        // A row that does not read matches nothing.
    }
    return false;
}
