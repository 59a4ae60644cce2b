#pragma once

// What a deleted entry of one of the chat app's full-text message tables looks like to the carver.

#include "recovery/sqlite_recovery/table_recovery_base.h"

#include <map>

/// Carves a full-text content table of the chat app's messages, of either layout: "fts_message_table_N_content"
/// (columns c0usernameid, c1MesLocalID, c2CreateTime, c3Message, c4reservedInt, c5reservedText) or
/// "fts5_message_table_N_content" (c0 text, c1 time, c2 local ID, c3 reserved number, c4 reserved text, c5 user ID).
/// It also learns which pages belong to which of the older layout's content tables, so that a carved row can be
/// traced to its table.
class TWX_fts_message_table_x_content : public SqliteRecovery::TableRecoveryBase
{
public:
    TWX_fts_message_table_x_content(const SqliteRecovery::Database *db, const std::string &table);

    /// The number of the content table whose b-tree holds the page, or -1.
    [[nodiscard]] int tableOfPage(std::int64_t page) const;
    /// The root page of each content table, by table number.
    [[nodiscard]] const std::map<int, std::int64_t> &tableRootPages() const { return m_tableRootPages; }
    /// The table number of each page of the content tables' b-trees.
    [[nodiscard]] const std::map<std::int64_t, int> &pageTableNumbers() const { return m_pageTableNumbers; }

protected:
    void declareColumnFeatures() override;
    void prepare(sqlite3 *connection) override;

private:
    static int onContentTableRow(void *self, int count, char **values, char **names);
    void mapTree(std::int64_t rootPage, int tableNumber);

    std::map<int, std::int64_t> m_tableRootPages;
    std::map<std::int64_t, int> m_pageTableNumbers;
};
