#include "recovery/wechat/keyed_row_walk.h"

#include "recovery/backup/sqlite_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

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
        if (m_probe)
            m_probe->tryReset();
        else
            m_probe = statementFrom(lowest);
        m_probe->bind(1, lowest);
        m_probe->executeStep();
        return true;
    } catch (const SQLite::Exception &error) {
        if (!isDamage(error))
            throw;
        return false;
    }
}

namespace {

// Distances are unsigned, so a stretch over all 64-bit keys does not overflow.
std::uint64_t distance(std::int64_t from, std::int64_t to)
{
    return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

std::int64_t plus(std::int64_t from, std::uint64_t offset)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + offset);
}

/// How many seeks one look for a readable key between two damaged pages may take.
constexpr int gapProbes = 1024;

} // namespace

std::int64_t KeyedRowWalk::firstReadableAbove(std::int64_t bad, std::int64_t good) const
{
    while (distance(bad, good) > 1) {
        const std::int64_t middle = plus(bad, distance(bad, good) / 2);
        (readsFrom(middle) ? good : bad) = middle;
    }
    return good;
}

std::optional<std::int64_t> KeyedRowWalk::readableInGap(std::int64_t failed, std::int64_t top,
                                                        std::int64_t &below) const
{
    // The keys above `failed` up to `top` fail at both ends, yet intact pages may lie between two damaged ones. Seeks
    // go out from the top down, and from 0 up where the gap holds it (keys in use gather there), in stretches of
    // doubling width, each halved level by level: fine near the keys in use, coarse far off.
    struct Anchor {
        std::int64_t key;
        bool down;
        std::uint64_t span;
    };
    std::vector<Anchor> anchors{{top, true, distance(failed, top)}};
    if (failed < 0 && top > 0)
        anchors.push_back({0, false, distance(0, top) + 1});
    std::optional<std::int64_t> lowest;
    std::vector<std::int64_t> failing;
    int probes = 0;
    for (int level = 0; level < 64 && probes < gapProbes; ++level) {
        bool more = false;
        for (int stretch = level; stretch < 64 && probes < gapProbes; ++stretch) {
            const std::uint64_t start = (std::uint64_t{1} << stretch) - 1;
            if (std::none_of(anchors.begin(), anchors.end(), [start](const Anchor &a) { return start < a.span; }))
                break;
            const std::uint64_t width = std::uint64_t{1} << (stretch - level);
            for (std::uint64_t k = level == 0 ? 0 : 1; k < (std::uint64_t{1} << level) && probes < gapProbes;
                 k += level == 0 ? 1 : 2) {
                const std::uint64_t offset = start + k * width;
                for (const Anchor &anchor : anchors) {
                    if (offset >= anchor.span)
                        continue;
                    more = true;
                    ++probes;
                    const std::int64_t key = anchor.down ? plus(anchor.key, -offset) : plus(anchor.key, offset);
                    if (!readsFrom(key))
                        failing.push_back(key);
                    else if (!lowest || key < *lowest)
                        lowest = key;
                }
            }
        }
        if (!more)
            break;
    }
    below = failed;
    for (const std::int64_t key : failing)
        if (lowest && key < *lowest && key > below)
            below = key;
    return lowest;
}

std::optional<std::int64_t> KeyedRowWalk::firstReadableAfter(std::int64_t failed) const
{
    // A seek to a key lands on the page that holds it, and fails when that page is damaged. Widening steps find a key
    // that reads, halving ones the first of them, as long as no other damaged page lies on the way.
    std::int64_t bad = failed;
    std::optional<std::int64_t> good;
    for (std::uint64_t step = 1;; step *= 2) {
        if (distance(bad, m_highest) <= step) {
            if (readsFrom(m_highest))
                good = firstReadableAbove(bad, m_highest);
            break;
        }
        if (readsFrom(plus(bad, step))) {
            good = firstReadableAbove(bad, plus(bad, step));
            break;
        }
        bad = plus(bad, step);
    }
    // A key that fails below the one found may belong to another damaged page, with intact ones before it.
    for (;;) {
        const std::int64_t top = good ? *good - 1 : m_highest;
        if (top <= failed)
            return good;
        std::int64_t below = failed;
        const std::optional<std::int64_t> found = readableInGap(failed, top, below);
        if (!found)
            return good;
        good = firstReadableAbove(below, *found);
    }
}

bool KeyedRowWalk::next()
{
    while (!m_done) {
        try {
            if (!m_statement)
                m_statement = statementFrom(m_from);
            if (m_statement->executeStep()) {
                // A failure further on resumes after this row.
                m_key = m_statement->getColumn(0).getInt64();
                m_from = m_key;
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

std::string KeyedRowWalk::rowidQuery(const std::string &columns, const std::string &table)
{
    return "SELECT rowid, " + columns + " FROM " + quotedIdentifier(table) +
           " WHERE rowid >= ? AND rowid <= ? ORDER BY rowid";
}

std::string KeyedRowWalk::plainQuery(const std::string &columns, const std::string &table)
{
    return "SELECT NULL, " + columns + " FROM " + quotedIdentifier(table);
}
