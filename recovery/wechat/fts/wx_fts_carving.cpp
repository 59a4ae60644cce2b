#include "recovery/wechat/fts/wx_fts_carving.h"

#include "recovery/backup/carving/recover_table_rows.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <tuple>

namespace {

using SqliteRecovery::ColumnFeatures;
using SqliteRecovery::TableRecoveryBase;
using Field = TableRecoveryBase::RcvyField;

constexpr size_t columnPrefixLength = 2;

enum CarvedPart { TextPart = 1, TimePart = 2, IdPart = 4, UserPart = 8, AllParts = 15 };

/// A carved message and which of its parts the record carried.
struct CarvedMessage {
    RvWxFtsMsg message;
    int parts = 0;
};

/// The part of a content-table column: the fts5 layout numbers its columns, the older one names them after two
/// leading characters.
CarvedPart partOf(const std::string &column, bool fts5)
{
    static const std::pair<std::string_view, CarvedPart> fts5Columns[] = {
        {"c0", TextPart}, {"c1", TimePart}, {"c2", IdPart}, {"c5", UserPart}};
    static const std::pair<std::string_view, CarvedPart> olderColumns[] = {
        {"Message", TextPart}, {"CreateTime", TimePart}, {"MesLocalID", IdPart}, {"usernameid", UserPart}};
    const std::string_view name = fts5                                  ? std::string_view(column)
                                  : column.size() >= columnPrefixLength ? std::string_view(column).substr(2)
                                                                        : std::string_view();
    for (const auto &[known, part] : fts5 ? std::span(fts5Columns) : std::span(olderColumns)) {
        if (known == name)
            return part;
    }
    return CarvedPart{};
}

/// Sets the part of the message that one carved column holds.
void fillRvWxFtsMsgField(bool fts5, const ColumnFeatures &column, CarvedMessage &row, const Field &field)
{
    const CarvedPart part = partOf(column.name, fts5);
    switch (part) {
    case TextPart: row.message.Message = std::string(field.value); break;
    case TimePart: row.message.CreateTime = SqliteRecovery::bigEndianToInt64(field.value); break;
    case IdPart: row.message.MesLocalID = SqliteRecovery::bigEndianToInt32(field.value); break;
    case UserPart: row.message.usernameid = SqliteRecovery::bigEndianToInt32(field.value); break;
    default: return;
    }
    row.parts |= part;
}

/// The carving driver of the content tables: one message for each carved row.
template <typename FillField, typename FinishRow>
void carveFtsMessageRows(const SqliteRecovery::Database &db, const std::string &table, std::vector<CarvedMessage> &rows,
                         FillField &&fillField, FinishRow &&finishRow, const std::atomic<bool> &stop)
{
    recoverTableRows<CarvedMessage>(db, table, rows, std::forward<FillField>(fillField),
                                    std::forward<FinishRow>(finishRow), stop);
}

/// Carves one content table; an fts5 table's name begins with "fts5".
void recoverFtsContentRows(const SqliteRecovery::Database &db, const std::string &table,
                           std::vector<CarvedMessage> &rows, const std::atomic<bool> &stop)
{
    const bool fts5 = table.starts_with("fts5");
    carveFtsMessageRows(
        db, table, rows,
        [fts5](const ColumnFeatures &column, const Field &field, CarvedMessage &row) {
            fillRvWxFtsMsgField(fts5, column, row, field);
        },
        [](const TableRecoveryBase &table, const TableRecoveryBase::RcvyRow &record, CarvedMessage &row) {
            row.message.Des = 1;
            row.message.Type = -1;
            row.message.deleted = true;
            const auto *content = dynamic_cast<const TWX_fts_message_table_x_content *>(&table);
            row.message.sourceTable = content ? content->tableOfPage(record.pageNo) : -1;
            row.message.claimed = false;
            return row.parts == AllParts;
        },
        stop);
}

} // namespace

std::vector<RvWxFtsMsg> carveFtsMessages(const SqliteRecovery::Database &db, const std::atomic<bool> &stop)
{
    std::vector<CarvedMessage> carved;
    for (const char *table : {"fts_message_table_0_content", "fts5_message_table_0_content"})
        recoverFtsContentRows(db, table, carved, stop);
    std::vector<RvWxFtsMsg> messages;
    messages.reserve(carved.size());
    for (CarvedMessage &row : carved)
        messages.push_back(std::move(row.message));
    // Gaps are filled in ascending IDs, so messages of one second keep their order.
    std::ranges::stable_sort(messages, [](const RvWxFtsMsg &a, const RvWxFtsMsg &b) {
        return std::tie(a.CreateTime, a.MesLocalID) < std::tie(b.CreateTime, b.MesLocalID);
    });
    return messages;
}

std::vector<Fts_RvUsrId> recoverFtsUsernameRows(const SqliteRecovery::Database &db, const std::atomic<bool> &stop)
{
    struct CarvedUser {
        Fts_RvUsrId user;
        bool hasName = false;
        bool hasTable = false;
    };
    std::vector<CarvedUser> carved;
    recoverTableRows<CarvedUser>(
        db, "fts_username_id", carved,
        [](const ColumnFeatures &column, const Field &field, CarvedUser &row) {
            if (column.name == "UsrName") {
                row.user.UsrName = std::string(field.value);
                row.hasName = true;
            } else if (column.name == "tableid") {
                row.user.id = SqliteRecovery::bigEndianToInt32(field.value);
                row.hasTable = true;
            }
        },
        [](const TableRecoveryBase &, const TableRecoveryBase::RcvyRow &, CarvedUser &row) {
            return row.hasName && row.hasTable;
        },
        stop);
    std::vector<Fts_RvUsrId> users;
    for (CarvedUser &row : carved)
        users.push_back(std::move(row.user));
    return users;
}
