#include "recovery/wechat/messages/wx_chat_table.h"

#include "recovery/backup/sqlite_db.h"

#include <algorithm>

std::string WxChatTable::idOrderedQuery(const std::string &columns, const std::string &table)
{
    return "SELECT MesLocalID" + columns + " FROM " + quotedIdentifier(table) +
           " WHERE MesLocalID >= ? AND MesLocalID <= ? ORDER BY MesLocalID";
}

void WxChatTable::trimRanges()
{
    std::ranges::stable_sort(ranges, {}, &WxMsgRange::minId);
    size_t i = 1;
    while (i < ranges.size()) {
        const WxMsgRange &previous = ranges[i - 1];
        WxMsgRange &current = ranges[i];
        if (previous.maxId < current.minId) {
            ++i;
        } else if (previous.maxId < current.maxId) {
            current.minId = previous.maxId + 1;
            ++i;
        } else {
            ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void WxChatTable::endStretchesAtNextRange(std::vector<WxIdStretch> &stretches,
                                          const std::function<bool(const WxMsgRange &)> &answers) const
{
    for (WxIdStretch &stretch : stretches) {
        const bool fromLowest = stretch.first == lowestLocalId;
        const bool toHighest = stretch.second == highestLocalId;
        for (const WxMsgRange &range : ranges) {
            if (toHighest && range.minId > stretch.first && range.minId <= stretch.second && answers(range))
                stretch.second = range.minId - 1;
            if (fromLowest && range.maxId >= stretch.first && range.maxId < stretch.second && answers(range))
                stretch.first = std::max<std::int64_t>(stretch.first, range.maxId + 1);
        }
    }
}

bool WxKeyOrder::take(std::int64_t key, std::int64_t lowest, std::int64_t highest)
{
    if (key >= lowest && key <= highest && (!m_last || key > *m_last)) {
        if (m_episodeFrom)
            m_doubtful.emplace_back(*m_episodeFrom, key);
        m_episodeFrom.reset();
        m_beforeLast = m_last;
        m_last = key;
        return true;
    }
    // The key taken last may have come from the same page: the doubt reaches back to the one before it.
    const std::int64_t from = std::max(lowest, std::min(m_beforeLast.value_or(lowest), key));
    m_episodeFrom = std::min(m_episodeFrom.value_or(from), from);
    return false;
}

void WxKeyOrder::finish(std::int64_t highest)
{
    if (m_episodeFrom)
        m_doubtful.emplace_back(*m_episodeFrom, highest);
    m_episodeFrom.reset();
}

bool inStretches(const std::vector<WxIdStretch> &stretches, std::int64_t id)
{
    return std::ranges::any_of(stretches, [id](const WxIdStretch &s) { return s.first <= id && id <= s.second; });
}
