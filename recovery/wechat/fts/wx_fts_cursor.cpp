#include "recovery/wechat/fts/wx_fts_cursor.h"

#include <algorithm>
#include <tuple>

std::unique_ptr<WxFtsCursor> WxFtsCursor::create(FtsXTables::FXTBLS &tables, Mode mode, std::int32_t from,
                                                 std::int32_t to)
{
    if (tables.empty() || !tables.index())
        return nullptr;
    return std::unique_ptr<WxFtsCursor>(new WxFtsCursor(tables, mode, from, to));
}

void WxFtsCursor::select(const FtsMsgTable &table)
{
    // 64-bit bounds: a stretch at the 32-bit limits must not wrap around.
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    if (m_mode == Mode::Between) {
        lowest = std::max<std::int64_t>(m_from, std::int64_t{table.minId} - 1) + 1;
        highest = m_to >= 1 ? std::min<std::int64_t>(m_to, std::int64_t{table.maxId} + 1) - 1 : INT64_MAX;
    } else {
        lowest = std::max(m_from, table.minId);
        highest = std::min(m_to, table.maxId);
    }
    m_entries = &m_tables.index()->entries(table);
    const std::int32_t user = m_tables.usernameid();
    const auto key = [](const FtsEntry &e) { return std::tuple<std::int64_t, std::int64_t>(e.user, e.id); };
    const auto begin =
        std::ranges::lower_bound(*m_entries, std::tuple<std::int64_t, std::int64_t>(user, lowest), {}, key);
    const auto end = highest < lowest
                         ? begin
                         : std::ranges::upper_bound(begin, m_entries->end(),
                                                    std::tuple<std::int64_t, std::int64_t>(user, highest), {}, key);
    m_position = static_cast<size_t>(begin - m_entries->begin());
    m_end = static_cast<size_t>(end - m_entries->begin());
}

bool WxFtsCursor::next()
{
    auto &tables = m_tables.tables();
    while (m_index < tables.size()) {
        if (!m_entries)
            select(tables[m_index]);
        if (m_position < m_end) {
            m_entry = (*m_entries)[m_position++];
            // An entry counted without an upper bound must also be found by a bounded read of its ID.
            if (m_mode == Mode::Between)
                tables[m_index].maxId = std::max(tables[m_index].maxId, m_entry.id);
            return true;
        }
        m_entries = nullptr;
        ++m_index;
    }
    return false;
}

std::string WxFtsCursor::message()
{
    return m_tables.index()->message(m_tables.tables()[m_index], m_entry.rowid);
}
