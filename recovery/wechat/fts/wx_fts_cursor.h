#pragma once

// Walks one conversation's entries of the full-text index, table by table in ID order.

#include "recovery/wechat/fts/wx_fts_index.h"
#include "recovery/wechat/fts/wx_fts_tables.h"

#include <cstdint>
#include <memory>

/// A cursor over the entries of a user's index tables. `Between` gives the entries strictly between two IDs, with
/// no upper bound for a `to` below 1; `Within` those with from <= ID <= to. It throws what the database layer throws.
class WxFtsCursor
{
public:
    enum class Mode { Between, Within };

    /// Null when the set has no tables.
    [[nodiscard]] static std::unique_ptr<WxFtsCursor> create(FtsXTables::FXTBLS &tables, Mode mode, std::int32_t from,
                                                             std::int32_t to);

    /// False once the entries are exhausted.
    bool next();

    [[nodiscard]] std::int32_t mesLocalId() const { return m_entry.id; }
    [[nodiscard]] std::int64_t createTime() const { return m_entry.time; }
    [[nodiscard]] std::string message();

private:
    WxFtsCursor(FtsXTables::FXTBLS &tables, Mode mode, std::int32_t from, std::int32_t to)
        : m_tables(tables), m_mode(mode), m_from(from), m_to(to)
    {
    }

    /// Positions on the current table's entries that the bounds select.
    void select(const FtsMsgTable &table);

    FtsXTables::FXTBLS &m_tables;
    Mode m_mode;
    std::int32_t m_from;
    std::int32_t m_to;
    size_t m_index = 0;
    const std::vector<FtsEntry> *m_entries = nullptr;
    size_t m_position = 0;
    size_t m_end = 0;
    FtsEntry m_entry;
};

namespace FtsXTables {

/// The entries strictly between two local IDs; with a `to` below 1, every entry after `from`.
struct QryHelper {
    [[nodiscard]] static std::unique_ptr<WxFtsCursor> create(FXTBLS &tables, std::int32_t from, std::int32_t to)
    {
        return WxFtsCursor::create(tables, WxFtsCursor::Mode::Between, from, to);
    }
};

/// The entries with from <= ID <= to, read with `createTime` and `message`.
struct QryMsgHlp {
    [[nodiscard]] static std::unique_ptr<WxFtsCursor> create(FXTBLS &tables, std::int32_t from, std::int32_t to)
    {
        return WxFtsCursor::create(tables, WxFtsCursor::Mode::Within, from, to);
    }
};

} // namespace FtsXTables
