#include "recovery/wechat/keyed_row_walk.h"

#include "recovery/backup/sqlite_db.h"

#include <sqlite3.h>

KeyedRowWalk::KeyedRowWalk(SQLite::Database &db, std::string query, std::int64_t lowest, std::int64_t highest)
    : m_db(db), m_query(std::move(query)), m_from(lowest), m_highest(highest), m_done(highest < lowest)
{
}

KeyedRowWalk::~KeyedRowWalk() = default;

bool KeyedRowWalk::isDamage(const SQLite::Exception &error)
{
    const int code = error.getErrorCode() & 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_FORMAT;
}

std::unique_ptr<SQLite::Statement> KeyedRowWalk::statementFrom(std::int64_t lowest) const
{
    auto statement = std::make_unique<SQLite::Statement>(m_db, m_query);
    statement->bind(1, lowest);
    statement->bind(2, m_highest);
    return statement;
}

bool KeyedRowWalk::readsFrom(std::int64_t lowest) const
{
    try {
        statementFrom(lowest)->executeStep();
        return true;
    } catch (const SQLite::Exception &error) {
        if (!isDamage(error))
            throw;
        return false;
    }
}

std::optional<std::int64_t> KeyedRowWalk::firstReadableAfter(std::int64_t failed) const
{
    // A seek to a key lands on the page that holds it: every key up to the damaged page's last one fails, every key
    // past it reads. Widening steps find a key that reads, halving ones the first of them. Distances are unsigned, so
    // a stretch over all 64-bit keys does not overflow.
    const auto distance = [](std::int64_t from, std::int64_t to) {
        return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    };
    const auto plus = [](std::int64_t from, std::uint64_t offset) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + offset);
    };
    std::int64_t bad = failed;
    std::int64_t good = m_highest;
    for (std::uint64_t step = 1;; step *= 2) {
        if (distance(bad, m_highest) <= step) {
            if (!readsFrom(m_highest))
                return std::nullopt;
            break;
        }
        if (readsFrom(plus(bad, step))) {
            good = plus(bad, step);
            break;
        }
        bad = plus(bad, step);
    }
    while (distance(bad, good) > 1) {
        const std::int64_t middle = plus(bad, distance(bad, good) / 2);
        (readsFrom(middle) ? good : bad) = middle;
    }
    return good;
}

bool KeyedRowWalk::next()
{
    while (!m_done) {
        try {
            if (!m_statement)
                m_statement = statementFrom(m_from);
            if (m_statement->executeStep()) {
                // A failure further on resumes after this row.
                m_from = m_statement->getColumn(0).getInt64();
                m_done = m_from >= m_highest;
                if (!m_done)
                    ++m_from;
                return true;
            }
            m_done = true;
        } catch (const SQLite::Exception &error) {
            if (!isDamage(error))
                throw;
            m_statement.reset();
            m_passedDamage = true;
            const std::optional<std::int64_t> resume = firstReadableAfter(m_from);
            m_done = !resume;
            m_from = resume.value_or(m_from);
        }
    }
    return false;
}

bool KeyedRowWalk::forEachRow(SQLite::Database &db, const std::string &columns, const std::string &table,
                              const std::function<bool(SQLite::Statement &)> &visit)
{
    const std::string from = " FROM " + quotedIdentifier(table);
    bool visited = false;
    try {
        KeyedRowWalk walk(db, "SELECT rowid, " + columns + from + " WHERE rowid >= ? AND rowid <= ? ORDER BY rowid",
                          INT64_MIN, INT64_MAX);
        while (walk.next()) {
            visited = true;
            if (!visit(walk.row()))
                break;
        }
        return !walk.passedDamage();
    } catch (const SQLite::Exception &error) {
        if (visited || isDamage(error))
            throw;
    }
    // A table without rowids has no key to walk by; a missing one fails here as it would have.
    SQLite::Statement rows(db, "SELECT NULL, " + columns + from);
    while (rows.executeStep() && visit(rows)) {
    }
    return true;
}
