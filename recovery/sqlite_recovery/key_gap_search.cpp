#include "recovery/sqlite_recovery/key_gap_search.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace SqliteRecovery {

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

/// The least key above `bad` that reads, found by halving up to `good`, which reads.
std::int64_t firstReadableAbove(std::int64_t bad, std::int64_t good, const ReadsFrom &readsFrom)
{
    while (distance(bad, good) > 1) {
        const std::int64_t middle = plus(bad, distance(bad, good) / 2);
        (readsFrom(middle) ? good : bad) = middle;
    }
    return good;
}

/// The least key found to read above `failed` up to `top`, both failing, with the greatest key below it found to fail
/// in `below`; nothing when every key tried fails.
std::optional<std::int64_t> readableInGap(std::int64_t failed, std::int64_t top, std::int64_t &below,
                                          const ReadsFrom &readsFrom)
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

} // namespace

bool isDamageCode(int code)
{
    code &= 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_FORMAT;
}

std::optional<std::int64_t> firstReadableKeyAfter(std::int64_t failed, std::int64_t highest, const ReadsFrom &readsFrom)
{
    std::int64_t bad = failed;
    std::optional<std::int64_t> good;
    for (std::uint64_t step = 1;; step *= 2) {
        if (distance(bad, highest) <= step) {
            if (readsFrom(highest))
                good = firstReadableAbove(bad, highest, readsFrom);
            break;
        }
        if (readsFrom(plus(bad, step))) {
            good = firstReadableAbove(bad, plus(bad, step), readsFrom);
            break;
        }
        bad = plus(bad, step);
    }
    // A key that fails below the one found may belong to another damaged page, with intact ones before it.
    for (;;) {
        const std::int64_t top = good ? *good - 1 : highest;
        if (top <= failed)
            return good;
        std::int64_t below = failed;
        const std::optional<std::int64_t> found = readableInGap(failed, top, below, readsFrom);
        if (!found)
            return good;
        good = firstReadableAbove(below, *found, readsFrom);
    }
}

} // namespace SqliteRecovery
