#pragma once

// Walks one conversation's rows over all the databases that hold its message table, in ID order.

#include "recovery/wechat/keyed_row_walk.h"
#include "recovery/wechat/messages/wx_chat_table.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstdint>
#include <memory>

/// The prepared statement of the database layer, as a cursor holds it.
using SQLiteStatementEx = SQLite::Statement;

/// Binds a cursor's statement class to the query class whose `buildStatement` prepares the statement of each entry.
template <typename Statement, typename Query>
struct DSOperaterWrapper {
    using StatementType = Statement;
    using QueryType = Query;
};

/// A cursor over the entries of a data set, the ranges of a message table over their databases, one statement at a
/// time. `next` stands it on the next row, read through `row()` with the named-column getters. A damaged page of a
/// range loses only its own rows, and `passedDamage` says so; any other failure of the database layer is thrown.
template <typename DataSet, typename Wrapper>
class MultiDSQryCtx
{
public:
    using Statement = typename Wrapper::StatementType;

    virtual ~MultiDSQryCtx() = default;
    MultiDSQryCtx(const MultiDSQryCtx &) = delete;
    MultiDSQryCtx &operator=(const MultiDSQryCtx &) = delete;

    /// False once the rows are exhausted; the cursor must not be used after that.
    bool next()
    {
        while (index < dataSet.ranges.size()) {
            const WxMsgRange &range = dataSet.ranges[index];
            if (!statement) {
                // Later ranges lie higher still.
                if (range.minId > highest())
                    break;
                if (range.maxId < lowest()) {
                    ++index;
                    continue;
                }
                statement = Wrapper::QueryType::buildStatement(dataSet, range, lowest(), highest());
            }
            if (statement->next()) {
                if (order.take(statement->key(), std::max(range.minId, lowest()), std::min(range.maxId, highest())))
                    return true;
                continue;
            }
            damaged = damaged || statement->passedDamage();
            statement.reset();
            ++index;
        }
        index = dataSet.ranges.size();
        order.finish(highest());
        return false;
    }

    [[nodiscard]] SQLiteStatementEx &row() { return statement->row(); }
    /// The MesLocalID of the current row.
    [[nodiscard]] std::int32_t localId() const { return static_cast<std::int32_t>(statement->key()); }
    /// True when rows of a damaged page were left out.
    [[nodiscard]] bool passedDamage() const
    {
        return damaged || !order.doubtful().empty() || (statement && statement->passedDamage());
    }
    /// Where keys came out of their order or range, from a page whose cells lie: live rows may lie there unseen.
    [[nodiscard]] const std::vector<WxIdStretch> &doubtful() const { return order.doubtful(); }

protected:
    explicit MultiDSQryCtx(const DataSet &walked) : dataSet(walked) {}

    /// The IDs the walk is bounded to: every ID, unless a range cursor says otherwise.
    [[nodiscard]] virtual std::int32_t lowest() const { return INT32_MIN; }
    [[nodiscard]] virtual std::int32_t highest() const { return INT32_MAX; }

    const DataSet &dataSet;
    std::unique_ptr<Statement> statement;
    size_t index = 0;
    bool damaged = false;
    WxKeyOrder order;
};

/// A cursor whose rows have from <= MesLocalID <= to.
template <typename DataSet, typename Wrapper>
class MultiDSQryWithRange : public MultiDSQryCtx<DataSet, Wrapper>
{
protected:
    MultiDSQryWithRange(const DataSet &walked, std::int32_t from, std::int32_t to)
        : MultiDSQryCtx<DataSet, Wrapper>(walked), from(from), to(to)
    {
    }

    [[nodiscard]] std::int32_t lowest() const override { return from; }
    [[nodiscard]] std::int32_t highest() const override { return to; }

    std::int32_t from;
    std::int32_t to;
};

namespace WxMsgDbTeam {

/// The local IDs of a message table and their times, each once, ascending over its databases.
class QryHelper : public MultiDSQryCtx<WxChatTable, DSOperaterWrapper<KeyedRowWalk, QryHelper>>
{
public:
    /// Null when there is no table or it has no ranges.
    [[nodiscard]] static std::unique_ptr<QryHelper> create(const WxChatTable *table);
    /// The `CreateTime` of the current row.
    [[nodiscard]] std::int64_t createTime() { return row().getColumn(1).getInt64(); }
    /// The IDs of one range with lowest <= MesLocalID <= highest, on that range's database.
    [[nodiscard]] static std::unique_ptr<KeyedRowWalk> buildStatement(const WxChatTable &table, const WxMsgRange &range,
                                                                      std::int32_t lowest, std::int32_t highest);

private:
    explicit QryHelper(const WxChatTable &table) : MultiDSQryCtx(table) {}
};

/// The whole rows of a message table with from <= MesLocalID <= to.
class QryRangeHelper : public MultiDSQryWithRange<WxChatTable, DSOperaterWrapper<KeyedRowWalk, QryRangeHelper>>
{
public:
    /// Null when there is no table or it has no ranges.
    [[nodiscard]] static std::unique_ptr<QryRangeHelper> create(const WxChatTable *table, std::int32_t from,
                                                                std::int32_t to);
    /// The rows of one range with lowest <= MesLocalID <= highest, on that range's database.
    [[nodiscard]] static std::unique_ptr<KeyedRowWalk> buildStatement(const WxChatTable &table, const WxMsgRange &range,
                                                                      std::int32_t lowest, std::int32_t highest);

private:
    QryRangeHelper(const WxChatTable &table, std::int32_t from, std::int32_t to) : MultiDSQryWithRange(table, from, to)
    {
    }
};

} // namespace WxMsgDbTeam
