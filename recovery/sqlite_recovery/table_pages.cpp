#include "recovery/sqlite_recovery/table_pages.h"

#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace SqliteRecovery {

/// The table leaves of a file that hold cells, ordered by the digest of their cells' beginnings and by page, each with
/// the hash of its bytes where another leaf shares its digest (else 0), and where each page lies among them.
struct TableLeafDigests {
    struct Leaf {
        std::uint64_t digest = 0;
        size_t hash = 0;
        std::int64_t page = 0;
    };
    std::vector<Leaf> leaves;
    /// By page: one more than the page's place in `leaves`, 0 for a page that is none of them.
    std::vector<std::uint32_t> placeOf;
};

namespace {

constexpr std::int64_t databaseHeaderSize = 100;
constexpr std::int64_t minPageSize = 512;
constexpr std::int64_t minUsableSize = 480;
constexpr std::int64_t pageNumberBytes = 4;
constexpr std::int64_t longestVarint = 9;
// No record of the apps comes near this; a larger size is read from damaged bytes.
constexpr std::uint64_t largestPayload = std::uint64_t{1} << 31;

enum PageType : std::uint8_t {
    InteriorIndex = 2,
    InteriorTable = 5,
    LeafIndex = 10,
    LeafTable = 13,
};

/// Whether a page reached by pointers from a root may be a page of its tree: the first page is the schema's root, and
/// no page's child, however well its cells read.
bool mayBeChild(std::int64_t page, int depth)
{
    return depth == 0 || page != 1;
}

bool isBtreePage(std::uint8_t type)
{
    return type == InteriorIndex || type == InteriorTable || type == LeafIndex || type == LeafTable;
}

/// A varint of the record format at `bytes[offset]`, whose ninth byte gives all eight bits, lying wholly before
/// `limit`; moves `offset` past it.
bool varint(const std::uint8_t *bytes, std::int64_t &offset, std::int64_t limit, std::uint64_t &value)
{
    value = 0;
    for (std::int64_t i = 0; i < longestVarint; ++i) {
        if (offset >= limit)
            return false;
        const std::uint8_t byte = bytes[offset++];
        if (i == longestVarint - 1) {
            value = (value << 8) | byte;
            return true;
        }
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            return true;
    }
    return true;
}

bool contains(const std::string &text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

std::string upper(std::string_view text)
{
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::toupper(c); });
    return folded;
}

bool sameName(std::string_view a, std::string_view b)
{
    return upper(a) == upper(b);
}

/// The text of a column of the current row, empty for NULL.
std::string columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

/// The pages of one file as table b-trees, every number read from it checked against the file before it is followed.
class PageReader
{
public:
    explicit PageReader(const Database &db)
        : m_db(db), m_image(db.image()), m_pageSize(db.pageSize()), m_pageCount(db.pageCount())
    {
        if (m_image && db.fileSize() >= databaseHeaderSize) {
            m_usable = db.usableSize();
            m_encoding = db.textEncoding();
        }
    }

    [[nodiscard]] bool readable() const { return m_image && m_pageSize >= minPageSize && m_usable >= minUsableSize; }
    [[nodiscard]] std::int64_t pageCount() const { return m_pageCount; }
    [[nodiscard]] bool inFile(std::int64_t page) const { return page >= 1 && page <= m_pageCount; }

    [[nodiscard]] std::uint8_t typeOf(std::int64_t page) const { return inFile(page) ? m_image[headerOf(page)] : 0; }

    /// The child pages of an interior page of a table or an index; false when its header or a pointer does not read.
    bool children(std::int64_t page, std::vector<std::int64_t> &pages, bool &lied) const
    {
        const std::uint8_t type = typeOf(page);
        std::vector<std::int64_t> cells;
        if ((type != InteriorTable && type != InteriorIndex) || !cellOffsets(page, 12, cells, lied))
            return false;
        for (const std::int64_t cell : cells) {
            if (cell + pageNumberBytes > m_db.pageStart(page) + m_usable)
                return false;
            pages.push_back(m_db.bigEndianAt(cell, 4));
        }
        pages.push_back(m_db.bigEndianAt(headerOf(page) + 8, 4));
        return std::all_of(pages.end() - static_cast<std::ptrdiff_t>(cells.size() + 1), pages.end(),
                           [this](std::int64_t child) { return inFile(child); });
    }

    /// The records of a table leaf page. With `strict`, false and none unless every cell reads; else the cells that
    /// read, false when one did not.
    /// Only the cells whose rowids lie in `keys` are decoded and given; a record cut short as `cutRecords` says.
    bool leafRecords(std::int64_t page, bool strict, std::vector<TableRecord> &records, const KeyRange &keys = {},
                     CutRecords cutRecords = CutRecords::Drop) const
    {
        std::vector<std::int64_t> cells;
        bool lied = false;
        if (typeOf(page) != LeafTable || !cellOffsets(page, 8, cells, lied) || (strict && lied))
            return false;
        const size_t before = records.size();
        bool whole = !lied;
        for (const std::int64_t cell : cells) {
            TableRecord record;
            std::int64_t rowid = 0;
            if (cellRowid(page, cell, rowid) && (rowid < keys.lowest || rowid > keys.highest))
                continue;
            bool cut = false;
            if (cellRecord(page, cell, record, cut) && (!cut || cutRecords == CutRecords::Keep)) {
                records.push_back(std::move(record));
                // A page found by its records' shape is taken whole; a record cut short still reads.
                whole = whole && (strict || !cut);
            } else if (strict) {
                records.resize(before);
                return false;
            } else
                whole = false;
        }
        return whole;
    }

    /// The stretches of keys of the pages of the table tree at `root` whose cells lie, each as the page above gives it
    /// to its child: a pointer, a cell or a key that does not hold on its page, a key outside that stretch, or a page
    /// the tree reaches twice. Pages that are no table pages are SQLite's to find: they are no lie.
    [[nodiscard]] std::vector<KeyRange> lyingKeys(std::int64_t root, std::vector<KeyRange> *lostKeys = nullptr,
                                                  std::vector<std::int64_t> *strayLeaves = nullptr,
                                                  std::vector<KeyRange> *leftTree = nullptr,
                                                  const ShapeOfTable *shapeOf = nullptr,
                                                  const std::vector<char> *sharedLeaves = nullptr) const
    {
        struct Pending {
            std::int64_t page;
            // Keys above `low` (where `bounded`) and up to `high`.
            bool bounded;
            std::int64_t low;
            std::int64_t high;
            // Of the pointers from the root to the page.
            int depth;
        };
        std::vector<KeyRange> lying;
        std::vector<char> seen(static_cast<size_t>(m_pageCount) + 1, 0);
        std::vector<Pending> pending{{root, false, 0, INT64_MAX, 0}};
        // The leaves reached, by depth: every leaf of a tree lies as deep as every other.
        std::vector<std::pair<int, KeyRange>> leaves;
        std::vector<Pending> children;
        std::vector<std::int64_t> cells;
        std::vector<std::int64_t> keys;
        std::vector<SampledLeaf> sampled;
        // The leaves that another tree's pages lead to as well, and the first record of a leaf of no other tree.
        std::vector<SampledLeaf> shared;
        SampledLeaf own{};
        while (!pending.empty()) {
            const Pending at = pending.back();
            pending.pop_back();
            if (!inFile(at.page))
                continue;
            const KeyRange stretch{at.bounded ? at.low + 1 : INT64_MIN, at.high};
            if (seen[static_cast<size_t>(at.page)] || !mayBeChild(at.page, at.depth)) {
                // The page that the pointer once led to is out of the tree, with its rows: a page met before, or the
                // schema's first page, whose rows read as well as any leaf's.
                lying.push_back(stretch);
                if (lostKeys)
                    lostKeys->push_back(stretch);
                if (lostKeys && leftTree)
                    leftTree->push_back(stretch);
                continue;
            }
            seen[static_cast<size_t>(at.page)] = 1;
            const std::uint8_t type = typeOf(at.page);
            cells.clear();
            keys.clear();
            bool lied = false;
            bool lost = false;
            if ((type != LeafTable && type != InteriorTable) ||
                !cellOffsets(at.page, type == LeafTable ? 8 : 12, cells, lied, &lost, &keys))
                continue;
            if (type == LeafTable)
                leaves.emplace_back(at.depth, stretch);
            if (lost && lostKeys)
                lostKeys->push_back(stretch);
            children.clear();
            bool bounded = at.bounded;
            std::int64_t low = at.low;
            for (size_t i = 0; i < cells.size(); ++i) {
                const std::int64_t cell = cells[i];
                std::int64_t key = keys.empty() ? 0 : keys[i];
                if ((keys.empty() && !cellKey(at.page, cell, key)) || (bounded && key <= low) || key > at.high) {
                    lied = true;
                    break;
                }
                if (type == InteriorTable)
                    children.push_back({m_db.bigEndianAt(cell, 4), bounded, low, key, at.depth + 1});
                // A row whose chain of overflow pages does not end as the format ends it reads from SQLite
                // without an error, with the bytes of a damaged page in its fields.
                else if (!chainHolds(at.page, cell))
                    lying.push_back({key, key});
                bounded = true;
                low = key;
            }
            if (!lied && shapeOf && type == LeafTable && !cells.empty())
                sampled.push_back({at.page, stretch, cells.front(), cells.back()});
            // Some keys of another tree's leaf may lie outside the stretch, others within it; an empty one holds none.
            if (sharedLeaves && type == LeafTable) {
                if ((*sharedLeaves)[static_cast<size_t>(at.page)] != 0)
                    shared.push_back({at.page, stretch, cells.empty() ? 0 : cells.front(), 0});
                else if (!lied && own.page == 0 && !cells.empty())
                    own = {at.page, stretch, cells.front(), cells.back()};
            }
            // The stretch of a page that lies is doubtful whole, with all below it. A leaf none of whose keys lies in
            // it, such as a copy of another leaf of the tree, holds none of the stretch's rows: they are lost. A root
            // none of whose cells reads tells nothing of what it was: where it was the table's one leaf, the table
            // reads no row; else its leaves are found by their records.
            if (lied) {
                lying.push_back(stretch);
                if (lostKeys && type == LeafTable && !(at.page == root && cells.empty()) &&
                    !holdsKeyOf(at.page, cells, keys, stretch)) {
                    lostKeys->push_back(stretch);
                    if (strayLeaves)
                        strayLeaves->push_back(at.page);
                }
                // A page above the leaves none of whose keys lies in it is another tree's: the page the pointer once
                // led to is out of the tree, with the pages below it.
                if (lostKeys && leftTree && type == InteriorTable && !holdsKeyOf(at.page, cells, keys, stretch)) {
                    lostKeys->push_back(stretch);
                    leftTree->push_back(stretch);
                }
                continue;
            }
            if (type == InteriorTable)
                children.push_back({m_db.bigEndianAt(headerOf(at.page) + 8, 4), bounded, low, at.high, at.depth + 1});
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
        if (shapeOf)
            for (const KeyRange &stretch : foreignLeaves(sampled, *shapeOf)) {
                lying.push_back(stretch);
                if (lostKeys)
                    lostKeys->push_back(stretch);
            }
        for (const SampledLeaf &leaf : shared)
            if (!ownLeafOfShared(leaf, own)) {
                lying.push_back(leaf.stretch);
                if (lostKeys)
                    lostKeys->push_back(leaf.stretch);
                if (lostKeys && strayLeaves)
                    strayLeaves->push_back(leaf.page);
            } else
                // Two trees that lead to one leaf are not whole, whichever of them it is of: what SQLite gives is
                // doubtful, and the table is read from its pages.
                lying.push_back(leaf.stretch);
        // A pointer that leads to a leaf below the page it led to leaves the pages between out of the tree, with their
        // rows, and that leaf less deep than the others.
        int deepest = 0;
        for (const auto &[depth, stretch] : leaves)
            deepest = std::max(deepest, depth);
        for (const auto &[depth, stretch] : leaves)
            if (depth < deepest) {
                lying.push_back(stretch);
                if (lostKeys)
                    lostKeys->push_back(stretch);
                if (lostKeys && leftTree)
                    leftTree->push_back(stretch);
            }
        const auto byLowest = [](const KeyRange &a, const KeyRange &b) { return a.lowest < b.lowest; };
        std::sort(lying.begin(), lying.end(), byLowest);
        if (lostKeys)
            std::sort(lostKeys->begin(), lostKeys->end(), byLowest);
        return lying;
    }

    /// A pointer of a table tree that leads to a page which reads as no b-tree page, or out of the file: the stretch of
    /// keys that the page above gives it, and how many levels of pages lay below the page it led to (0 for a leaf).
    struct LostPointer {
        KeyRange stretch;
        int levelsBelow = 0;
    };
    /// The pointers of the table tree at `root`, whose root reads, that lead to no b-tree page. None where any other
    /// page of the tree lies, or its leaves do not all lie equally deep: what lay below a lost page is then unknown.
    [[nodiscard]] std::vector<LostPointer> lostPointers(std::int64_t root) const
    {
        struct Pending {
            std::int64_t page;
            KeyRange stretch;
            int depth;
        };
        std::vector<Pending> pending{{root, {}, 0}};
        std::vector<Pending> lost;
        std::optional<int> leafDepth;
        std::vector<char> seen(static_cast<size_t>(m_pageCount) + 1, 0);
        std::vector<std::int64_t> cells;
        while (!pending.empty()) {
            const Pending at = pending.back();
            pending.pop_back();
            if (at.page == 1 && at.depth > 0)
                return {};
            if (!inFile(at.page) || !isBtreePage(typeOf(at.page))) {
                lost.push_back(at);
                continue;
            }
            const std::uint8_t type = typeOf(at.page);
            if (seen[static_cast<size_t>(at.page)] || (type != LeafTable && type != InteriorTable))
                return {};
            seen[static_cast<size_t>(at.page)] = 1;
            if (type == LeafTable) {
                if (leafDepth.value_or(at.depth) != at.depth)
                    return {};
                leafDepth = at.depth;
                continue;
            }
            cells.clear();
            bool lied = false;
            if (!cellOffsets(at.page, 12, cells, lied) || lied)
                return {};
            std::int64_t low = at.stretch.lowest;
            for (const std::int64_t cell : cells) {
                std::int64_t key = 0;
                if (cell + pageNumberBytes > m_db.pageStart(at.page) + m_usable || !cellKey(at.page, cell, key) ||
                    key < low || key > at.stretch.highest || key == INT64_MAX)
                    return {};
                pending.push_back({m_db.bigEndianAt(cell, 4), {low, key}, at.depth + 1});
                low = key + 1;
            }
            pending.push_back({m_db.bigEndianAt(headerOf(at.page) + 8, 4), {low, at.stretch.highest}, at.depth + 1});
        }
        std::vector<LostPointer> pointers;
        for (const Pending &at : lost)
            if (!leafDepth || at.depth > *leafDepth)
                return {};
            else
                pointers.push_back({at.stretch, *leafDepth - at.depth});
        return pointers;
    }

    /// The leaf of the table tree at `root` that a seek for a key reaches, as SQLite's does; 0 where a page on the way
    /// is no table page whose cells read, or the way is longer than any tree's.
    [[nodiscard]] std::int64_t leafOfKey(std::int64_t root, std::int64_t key) const
    {
        constexpr int deepestTree = 64;
        std::vector<std::int64_t> cells;
        std::int64_t page = root;
        for (int depth = 0; depth < deepestTree && inFile(page); ++depth) {
            const std::uint8_t type = typeOf(page);
            if (type == LeafTable)
                return page;
            cells.clear();
            bool lied = false;
            if (type != InteriorTable || !cellOffsets(page, 12, cells, lied) || lied)
                return 0;
            std::int64_t child = m_db.bigEndianAt(headerOf(page) + 8, 4);
            for (const std::int64_t cell : cells) {
                std::int64_t divider = 0;
                if (!cellKey(page, cell, divider))
                    return 0;
                if (key <= divider) {
                    child = m_db.bigEndianAt(cell, 4);
                    break;
                }
            }
            page = child;
        }
        return 0;
    }

    /// The bytes of a page past the file's header, all of them but on page 1.
    [[nodiscard]] std::string_view bytesOf(std::int64_t page) const
    {
        const std::int64_t start = headerOf(page);
        return {reinterpret_cast<const char *>(m_image) + start,
                static_cast<size_t>(m_db.pageStart(page) + m_pageSize - start)};
    }

    /// Whether a page's header counts cells.
    [[nodiscard]] bool holdsCells(std::int64_t page) const
    {
        return m_image[headerOf(page) + 3] != 0 || m_image[headerOf(page) + 4] != 0;
    }

    /// A digest of a leaf's header and of the beginning of each of its cells, which holds its rowid: pages that differ
    /// in their rows nearly always differ in it.
    [[nodiscard]] std::uint64_t cellsDigest(std::int64_t page) const
    {
        constexpr std::int64_t cellStart = 8;
        const std::int64_t header = headerOf(page);
        const std::int64_t end = m_db.pageStart(page) + m_pageSize;
        std::uint64_t digest = 14695981039346656037ULL;
        // Eight bytes at a time, as every leaf of the file is digested: a cell's beginning cut by the page's end byte
        // by byte.
        const auto mix = [&digest](std::uint64_t bytes) {
            digest = (digest ^ bytes) * 1099511628211ULL;
            digest ^= digest >> 29;
        };
        const auto mixFrom = [&](std::int64_t at) {
            if (at + cellStart <= end) {
                std::uint64_t bytes = 0;
                std::memcpy(&bytes, m_image + at, sizeof bytes);
                mix(bytes);
            } else
                for (std::int64_t byte = at; byte < end; ++byte)
                    mix(m_image[byte]);
        };
        mixFrom(header);
        const std::int64_t count = m_image[header + 3] << 8 | m_image[header + 4];
        for (std::int64_t cell = 0; cell < count && header + 8 + 2 * cell + 2 <= end; ++cell)
            mixFrom(m_db.pageStart(page) + (m_image[header + 8 + 2 * cell] << 8 | m_image[header + 9 + 2 * cell]));
        return digest;
    }

    /// A leaf of a tree whose records are sampled: its page, the stretch of keys the page above gives it, and the file
    /// offsets of its first and last cells.
    struct SampledLeaf {
        std::int64_t page;
        KeyRange stretch;
        std::int64_t first;
        std::int64_t last;
    };

    /// The stretches of the leaves of another table copied over leaves of a tree, which read as the tree's own in keys
    /// and cells alike: only their records, which the table's columns rule out, tell. A leaf of the tree never holds
    /// such a record, so the table's columns are asked only where a leaf's first record does not agree with that of the
    /// tree's last leaf, the newest rows, or where a tree of one leaf has nothing to compare with; then each leaf whose
    /// first or last record the shape rules out, rows older than its last columns too, is another table's.
    [[nodiscard]] std::vector<KeyRange> foreignLeaves(const std::vector<SampledLeaf> &sampled,
                                                      const ShapeOfTable &shapeOf) const
    {
        std::vector<KeyRange> foreign;
        // One record's buffer for every sample, so that a wide table's fields are not allocated anew for each. A cell
        // whose record's header does not read on its page is SQLite's to find: it is no sample.
        TableRecord record;
        const auto recordAt = [&](std::int64_t page, std::int64_t cell) { return fieldKinds(page, cell, record); };
        TableRecord newest;
        if (sampled.size() > 1 && fieldKinds(sampled.back().page, sampled.back().first, newest) &&
            std::ranges::all_of(sampled, [&](const SampledLeaf &leaf) {
                return !recordAt(leaf.page, leaf.first) || kindsAgree(record, newest);
            }))
            return foreign;
        const RecordShape *shape = shapeOf();
        if (!shape || shape->columns.empty())
            return foreign;
        const std::optional<std::unordered_set<std::int64_t>> ownEntities = entitiesOfManyLeaves(sampled, *shape);
        const auto fits = [&](std::int64_t page, std::int64_t cell) {
            return !recordAt(page, cell) || (shape->fits(record, true) && valuesFitAt(page, cell, *shape, ownEntities));
        };
        for (const SampledLeaf &leaf : sampled)
            if (!fits(leaf.page, leaf.first) || !fits(leaf.page, leaf.last))
                foreign.push_back(leaf.stretch);
        return foreign;
    }

    /// Whether the values of the leaf cell's record at a file offset fit a shape that judges them (`valuesFit`); true
    /// where the record does not read, which is SQLite's to find. Its entity is judged only against a list that the
    /// tree bears out, and an entity among `ownEntities` is the tree's own whatever the list says.
    [[nodiscard]] bool valuesFitAt(std::int64_t page, std::int64_t cell, const RecordShape &shape,
                                   const std::optional<std::unordered_set<std::int64_t>> &ownEntities) const
    {
        if (!shape.judgesValues())
            return true;
        TableRecord record;
        bool cut = false;
        if (!cellRecord(page, cell, record, cut))
            return true;
        const std::optional<std::int64_t> entity = shape.entityOf(record);
        return shape.valuesFit(record, ownEntities && !(entity && ownEntities->contains(*entity)));
    }

    /// The entities that the first or last records of two leaves of the tree or more hold, which are the tree's own
    /// whether or not the store's list names them: a leaf copied over one of the tree's is one leaf. None where the
    /// list is not borne out by the tree, where no leaf's first record is of an entity that it names: a list whose page
    /// lies, or that the app left behind, tells nothing of whose a leaf is.
    [[nodiscard]] std::optional<std::unordered_set<std::int64_t>>
    entitiesOfManyLeaves(const std::vector<SampledLeaf> &sampled, const RecordShape &shape) const
    {
        if (shape.entities.empty())
            return std::nullopt;
        bool borneOut = false;
        std::unordered_map<std::int64_t, int> leavesOf;
        for (const SampledLeaf &leaf : sampled) {
            std::unordered_set<std::int64_t> ofLeaf;
            for (const std::int64_t cell : {leaf.first, leaf.last}) {
                TableRecord record;
                bool cut = false;
                if (!cellRecord(leaf.page, cell, record, cut))
                    continue;
                if (const std::optional<std::int64_t> entity = shape.entityOf(record)) {
                    ofLeaf.insert(*entity);
                    borneOut = borneOut || (cell == leaf.first && std::ranges::binary_search(shape.entities, *entity));
                }
            }
            for (const std::int64_t entity : ofLeaf)
                ++leavesOf[entity];
        }
        if (!borneOut)
            return std::nullopt;
        std::unordered_set<std::int64_t> own;
        for (const auto &[entity, leaves] : leavesOf)
            if (leaves > 1)
                own.insert(entity);
        return own;
    }

    /// Whether a leaf that the pages of another tree lead to too is the tree's own, where its first record is of the
    /// fields and kinds of that of a leaf of the tree that no other tree leads to; where the tree has no such leaf,
    /// nothing tells it from the other tree's and it is kept. An empty one holds nothing of the tree's. The leaf of
    /// another table that a lying pointer leads to holds keys that may fit the stretch, so that only its records tell:
    /// that leaf is out of the tree, and the leaf the pointer once led to with it.
    [[nodiscard]] bool ownLeafOfShared(const SampledLeaf &leaf, const SampledLeaf &own) const
    {
        TableRecord record;
        TableRecord ownRecord;
        if (leaf.first == 0)
            return false;
        return own.page == 0 || !fieldKinds(leaf.page, leaf.first, record) ||
               !fieldKinds(own.page, own.first, ownRecord) ||
               (kindsAgree(record, ownRecord) && kindsAgree(ownRecord, record));
    }

    /// The pages that the interior pages of two or more of the trees at `roots` lead to: none in a file whose trees are
    /// whole, where each page lies in one tree.
    [[nodiscard]] std::vector<char> pagesOfManyTrees(const std::vector<std::int64_t> &roots) const
    {
        constexpr int deepestTree = 64;
        std::vector<char> shared;
        // The index of the tree, from 1, that first led to each page.
        std::vector<std::uint32_t> treeOf(static_cast<size_t>(m_pageCount) + 1, 0);
        std::vector<std::pair<std::int64_t, int>> pending;
        std::vector<std::int64_t> below;
        // The tree, from 1, that last went on below each page of two trees: the pages below it are of both too.
        std::vector<std::uint32_t> sharedBelow;
        const auto share = [&](std::int64_t page, int depth, std::uint32_t mark) {
            shared.resize(treeOf.size(), 0);
            sharedBelow.resize(treeOf.size(), 0);
            shared[static_cast<size_t>(page)] = 1;
            if (std::exchange(sharedBelow[static_cast<size_t>(page)], mark) != mark)
                pending.emplace_back(page, depth);
        };
        for (size_t tree = 0; tree < roots.size(); ++tree) {
            const auto mark = static_cast<std::uint32_t>(tree + 1);
            if (!inFile(roots[tree]))
                continue;
            pending.clear();
            // A root that another tree led to, such as a table's one leaf.
            if (treeOf[static_cast<size_t>(roots[tree])] != 0) {
                share(roots[tree], 0, mark);
            } else {
                treeOf[static_cast<size_t>(roots[tree])] = mark;
                pending.emplace_back(roots[tree], 0);
            }
            while (!pending.empty()) {
                const auto [page, depth] = pending.back();
                pending.pop_back();
                below.clear();
                bool lied = false;
                if (depth >= deepestTree || !children(page, below, lied))
                    continue;
                for (const std::int64_t child : below) {
                    std::uint32_t &owner = treeOf[static_cast<size_t>(child)];
                    if (owner == 0) {
                        owner = mark;
                        pending.emplace_back(child, depth + 1);
                    } else if (owner != mark) {
                        share(child, depth + 1, mark);
                    }
                }
            }
        }
        return shared;
    }

    /// The kinds of the fields of the leaf cell's record at a file offset, from its header alone, which is enough for a
    /// shape to judge it: its values hold nothing else. False where the header does not lie whole on the page, or a
    /// field's body would pass the record's end.
    bool fieldKinds(std::int64_t page, std::int64_t cell, TableRecord &record) const
    {
        std::int64_t total = 0;
        std::int64_t local = 0;
        if (!cellRowid(page, cell, record.rowid) || !payloadOf(page, cell, total, local))
            return false;
        const std::uint8_t *payload = m_image + cell;
        std::int64_t offset = 0;
        std::uint64_t headerSize = 0;
        if (!varint(payload, offset, local, headerSize) || headerSize > static_cast<std::uint64_t>(local) ||
            static_cast<std::int64_t>(headerSize) < offset)
            return false;
        auto body = static_cast<std::int64_t>(headerSize);
        size_t fields = 0;
        while (offset < static_cast<std::int64_t>(headerSize)) {
            std::uint64_t serialType = 0;
            if (!varint(payload, offset, static_cast<std::int64_t>(headerSize), serialType) || serialType == 10 ||
                serialType == 11 || serialType > largestPayload)
                return false;
            body += serialTypeWidth(serialType);
            if (body > total)
                return false;
            if (fields == record.values.size())
                record.values.emplace_back();
            record.values[fields++].kind = serialType == 0   ? Null
                                           : serialType == 7 ? Real
                                           : serialType < 12 ? Integer
                                           : serialType % 2  ? Text
                                                             : Blob;
        }
        record.values.resize(fields);
        return body == total;
    }

    /// Whether a record could be a row of the table of the newer one: it holds no more fields, and each field of a
    /// value is of the class of that of the newer one where that holds a value too (numbers alike).
    [[nodiscard]] static bool kindsAgree(const TableRecord &record, const TableRecord &newer)
    {
        if (record.values.size() > newer.values.size())
            return false;
        const auto classOf = [](int kind) { return kind == Real ? Integer : kind; };
        for (size_t field = 0; field < record.values.size(); ++field) {
            const int kind = record.values[field].kind;
            const int other = newer.values[field].kind;
            if (kind != Null && other != Null && classOf(kind) != classOf(other))
                return false;
        }
        return true;
    }

    /// Whether one of a page's cells, at the offsets given and with the keys given where they were read, holds a key
    /// in the stretch.
    [[nodiscard]] bool holdsKeyOf(std::int64_t page, const std::vector<std::int64_t> &cells,
                                  const std::vector<std::int64_t> &keys, const KeyRange &stretch) const
    {
        for (size_t i = 0; i < cells.size(); ++i) {
            std::int64_t key = keys.empty() ? 0 : keys[i];
            if ((!keys.empty() || cellKey(page, cells[i], key)) && key >= stretch.lowest && key <= stretch.highest)
                return true;
        }
        return false;
    }

    /// The kinds of the fields of a table leaf's first record, from its header alone; false where none reads.
    bool firstRecordKinds(std::int64_t page, TableRecord &record) const
    {
        std::vector<std::int64_t> cells;
        bool lied = false;
        return typeOf(page) == LeafTable && cellOffsets(page, 8, cells, lied) && !cells.empty() &&
               fieldKinds(page, cells.front(), record);
    }

    /// Whether a table leaf page holds a cell whose rowid lies in `keys`.
    [[nodiscard]] bool holdsKeyIn(std::int64_t page, const KeyRange &keys) const
    {
        std::vector<std::int64_t> cells;
        bool lied = false;
        if (typeOf(page) != LeafTable || !cellOffsets(page, 8, cells, lied))
            return false;
        return std::any_of(cells.begin(), cells.end(), [&](std::int64_t cell) {
            std::int64_t rowid = 0;
            return cellRowid(page, cell, rowid) && rowid >= keys.lowest && rowid <= keys.highest;
        });
    }

    /// Adds the rowids of a table leaf page's cells to `rowids`.
    void addRowids(std::int64_t page, std::unordered_set<std::int64_t> &rowids) const
    {
        std::vector<std::int64_t> cells;
        bool lied = false;
        if (typeOf(page) != LeafTable || !cellOffsets(page, 8, cells, lied))
            return;
        for (const std::int64_t cell : cells)
            if (std::int64_t rowid = 0; cellRowid(page, cell, rowid))
                rowids.insert(rowid);
    }

    /// Whether a b-tree page reads as one: every cell its header counts holds where its pointer puts it, and none lies.
    [[nodiscard]] bool readsAsTreePage(std::int64_t page) const
    {
        const std::uint8_t type = typeOf(page);
        std::vector<std::int64_t> cells;
        bool lied = false;
        return isBtreePage(type) &&
               cellOffsets(page, type == InteriorTable || type == InteriorIndex ? 12 : 8, cells, lied) && !lied;
    }

    /// Marks the overflow pages through which the chains of a table leaf's cells run.
    void markOverflow(std::int64_t page, std::vector<char> &marked) const
    {
        std::vector<std::int64_t> cells;
        bool lied = false;
        if (typeOf(page) != LeafTable || !cellOffsets(page, 8, cells, lied))
            return;
        for (std::int64_t cell : cells) {
            std::int64_t total = 0;
            std::int64_t local = 0;
            if (!payloadOf(page, cell, total, local) || local == total)
                continue;
            std::int64_t next = m_db.bigEndianAt(cell + local, 4);
            for (std::int64_t rest = total - local; rest > 0 && inFile(next) && !marked[static_cast<size_t>(next)];
                 rest -= m_usable - pageNumberBytes) {
                marked[static_cast<size_t>(next)] = 1;
                next = m_db.bigEndianAt(m_db.pageStart(next), 4);
            }
        }
    }

private:
    /// The most bytes of a payload that a table leaf holds itself, by the file format's rule.
    [[nodiscard]] std::int64_t mostOnLeaf() const { return m_usable - 35; }

    /// Where a leaf cell's payload lies: its size and the bytes of it on the leaf, the rest on overflow pages. False
    /// when its numbers do not read or it overruns the page.
    bool payloadOf(std::int64_t page, std::int64_t &cell, std::int64_t &total, std::int64_t &local) const
    {
        const std::int64_t end = m_db.pageStart(page) + m_usable;
        std::uint64_t payloadSize = 0;
        std::uint64_t rowid = 0;
        if (!varint(m_image, cell, end, payloadSize) || !varint(m_image, cell, end, rowid) ||
            payloadSize > largestPayload)
            return false;
        total = static_cast<std::int64_t>(payloadSize);
        // How much of a payload stays on the leaf, by the file format's rule.
        const std::int64_t most = mostOnLeaf();
        local = total;
        if (total > most) {
            const std::int64_t least = (m_usable - 12) * 32 / 255 - 23;
            const std::int64_t kept = least + (total - least) % (m_usable - 4);
            local = kept <= most ? kept : least;
        }
        return cell + local + (local < total ? pageNumberBytes : 0) <= end;
    }

    /// Whether a leaf cell's chain of overflow pages holds as far as SQLite does not see it break: the last of the
    /// pages its payload needs points to no page. SQLite takes that page's bytes without reading on, whatever it points
    /// to; a chain that leads out of the file before it, SQLite finds broken itself.
    bool chainHolds(std::int64_t page, std::int64_t cell) const
    {
        // Most payloads stay on their leaf whole.
        std::int64_t at = cell;
        std::uint64_t payloadSize = 0;
        if (!varint(m_image, at, m_db.pageStart(page) + m_usable, payloadSize) ||
            payloadSize <= static_cast<std::uint64_t>(mostOnLeaf()))
            return true;
        std::int64_t total = 0;
        std::int64_t local = 0;
        if (!payloadOf(page, cell, total, local) || local == total)
            return true;
        std::int64_t next = m_db.bigEndianAt(cell + local, 4);
        std::int64_t last = 0;
        for (std::int64_t rest = total - local; rest > 0; rest -= m_usable - pageNumberBytes) {
            if (!inFile(next))
                return true;
            last = next;
            next = m_db.bigEndianAt(m_db.pageStart(next), 4);
        }
        return next == 0 && !zeroedText(m_image + cell, local, total, last);
    }

    /// Whether the last page of a payload's chain gives only zeros where a field of text lies: a page lost to zeros,
    /// which ends its chain as the format ends one, and whose zeros SQLite reads as the text's characters. Zeros are a
    /// blob's own bytes. `payload` holds at least the `local` bytes on the leaf, in which the record's header lies.
    [[nodiscard]] bool zeroedText(const std::uint8_t *payload, std::int64_t local, std::int64_t total,
                                  std::int64_t lastPage) const
    {
        const std::int64_t onLast = (total - local - 1) % (m_usable - pageNumberBytes) + 1;
        const std::uint8_t *tail = m_image + m_db.pageStart(lastPage) + pageNumberBytes;
        if (std::any_of(tail, tail + onLast, [](std::uint8_t byte) { return byte != 0; }))
            return false;
        std::int64_t offset = 0;
        std::uint64_t headerSize = 0;
        if (!varint(payload, offset, local, headerSize) || headerSize > static_cast<std::uint64_t>(local))
            return false;
        const std::int64_t lastStart = total - onLast;
        for (auto body = static_cast<std::int64_t>(headerSize); offset < static_cast<std::int64_t>(headerSize);) {
            std::uint64_t serialType = 0;
            if (!varint(payload, offset, static_cast<std::int64_t>(headerSize), serialType) ||
                serialType > largestPayload)
                return false;
            body += serialTypeWidth(serialType);
            if (serialType >= 13 && serialType % 2 == 1 && body > lastStart)
                return true;
        }
        return false;
    }

    /// The bytes of a record's field body of a serial type (10 and 11, reserved, have none).
    [[nodiscard]] static std::int64_t serialTypeWidth(std::uint64_t serialType)
    {
        static constexpr std::int64_t integerWidths[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
        return serialType < 12 ? integerWidths[serialType] : static_cast<std::int64_t>((serialType - 12) / 2);
    }

    /// The rowid of the leaf cell at a file offset, behind its payload's size.
    bool cellRowid(std::int64_t page, std::int64_t cell, std::int64_t &rowid) const
    {
        const std::int64_t end = m_db.pageStart(page) + m_usable;
        std::uint64_t payloadSize = 0;
        std::uint64_t key = 0;
        if (!varint(m_image, cell, end, payloadSize) || !varint(m_image, cell, end, key))
            return false;
        rowid = static_cast<std::int64_t>(key);
        return true;
    }

    [[nodiscard]] std::int64_t headerOf(std::int64_t page) const
    {
        return m_db.pageStart(page) + (page == 1 ? databaseHeaderSize : 0);
    }

    /// The cells of a page as SQLite mostly writes them, each below the one before it in the page's order with keys
    /// rising, and the free blocks in rising order between them: then every cell holds, and `cellOffsets` gives them
    /// without sorting. False, having given nothing, for any other page.
    bool orderlyCells(std::int64_t page, std::int64_t pointers, std::int64_t pointerCount, std::int64_t contentStart,
                      std::vector<std::int64_t> &cells, std::vector<std::int64_t> *keys, bool *lost) const
    {
        const std::int64_t start = m_db.pageStart(page);
        const std::int64_t header = headerOf(page);
        const std::uint8_t type = m_image[header];
        const bool keyed = type == LeafTable || type == InteriorTable;
        const std::uint8_t *pointer = m_image + start + pointers;
        const size_t first = cells.size();
        // Where each cell ends, within the page, for the free blocks' check.
        std::int64_t freeBlock = m_db.bigEndianAt(header + 1, 2);
        thread_local std::vector<std::int64_t> ends;
        ends.clear();
        cells.reserve(first + static_cast<size_t>(pointerCount));
        std::int64_t below = m_usable;
        std::int64_t covered = 0;
        std::int64_t key = 0;
        std::int64_t lastKey = 0;
        const auto refuse = [&] {
            cells.resize(first);
            if (keys)
                keys->clear();
            return false;
        };
        // The array lies before the cell content area, which lies in the page: each pointer reads from the image.
        for (std::int64_t i = 0; i < pointerCount; ++i, pointer += 2) {
            const std::int64_t offset = std::int64_t{pointer[0]} << 8 | pointer[1];
            if (offset < contentStart || offset >= below)
                return refuse();
            const std::int64_t end = cellEndBefore(type, start + offset, start + m_usable, &key) - start;
            if (end <= offset || end > below || (keyed && i > 0 && key <= lastKey))
                return refuse();
            cells.push_back(start + offset);
            if (freeBlock != 0)
                ends.push_back(end);
            if (keyed && keys)
                keys->push_back(key);
            covered += end - offset;
            lastKey = key;
            below = offset;
        }
        // Cells come in falling order: the one nearest a free block from below is found walking back from the last.
        size_t next = ends.size();
        std::int64_t freeEnd = 0;
        for (std::int64_t blocks = 0; freeBlock != 0 && blocks < m_usable / 4; ++blocks) {
            const std::int64_t size = m_db.bigEndianAt(start + freeBlock + 2, 2);
            if (freeBlock < contentStart || freeBlock + size > m_usable || size < 4)
                break;
            if (freeBlock < freeEnd)
                return refuse();
            while (next > 0 && ends[next - 1] <= freeBlock)
                --next;
            if (next > 0 && cells[first + next - 1] - start < freeBlock + size)
                return refuse();
            covered += size;
            freeEnd = freeBlock + size;
            freeBlock = m_db.bigEndianAt(start + freeBlock, 2);
        }
        if (lost)
            *lost = m_usable - contentStart - covered > m_image[header + 7];
        return true;
    }

    /// The file offsets of a b-tree page's cells that hold, in the page's order: a pointer that lies in its array
    /// before the cell content area, points into that area, and whose cell ends inside the page, over no other cell nor
    /// free block; on a table page, a key not given before it. `lied` tells whether any did not; `lost`, where given,
    /// whether bytes of the cell content area that neither those cells nor free blocks nor fragments cover may hold a
    /// cell that was not given. False when the pointer array cannot begin in the page.
    /// `keys`, where given, receives the keys of a table page's cells in their order where they were read on the way,
    /// and is left empty where they were not.
    bool cellOffsets(std::int64_t page, std::int64_t headerSize, std::vector<std::int64_t> &cells, bool &lied,
                     bool *lost = nullptr, std::vector<std::int64_t> *keys = nullptr) const
    {
        const std::int64_t start = m_db.pageStart(page);
        const std::int64_t header = headerOf(page);
        const std::uint8_t type = m_image[header];
        std::int64_t count = m_db.bigEndianAt(header + 3, 2);
        std::int64_t contentStart = m_db.bigEndianAt(header + 5, 2);
        if (contentStart == 0)
            contentStart = 65536;
        const std::int64_t pointers = header + headerSize - start;
        if (pointers >= m_usable)
            return false;
        // SQLite reads the cells a page counts, though its pointers may lead to more: a page that counts none as empty,
        // an interior one as its right child alone. Where the page is the schema's or a table's, those cells are taken;
        // on any page but the schema's that is a lie of its header. Past a count too low on a leaf of the schema, those
        // that lead to schema records.
        const bool tablePage = type == LeafTable || type == InteriorTable;
        lied = false;
        if (count == 0 && (page == 1 || tablePage)) {
            count = hiddenCells(page, pointers, contentStart, 0);
            lied = count > 0 && page != 1;
        } else if (const std::int64_t schemaCells = m_db.cellsPastCount(page); schemaCells > 0)
            count += schemaCells;
        else if (tablePage && page != 1) {
            const std::int64_t counted = count;
            count = hiddenCells(page, pointers, contentStart, counted);
            lied = count > counted;
        }
        // SQLite reads a page's cells without looking at where its header puts their area: where that lies outside the
        // room for cells, the area begins at the lowest cell past the pointer array.
        if (contentStart > m_usable || pointers > contentStart)
            contentStart = lowestCellPast(start, pointers, count);
        // A count whose pointers would reach into the cells is a lie: what lies past the array's room is no pointer.
        const std::int64_t pointerCount = std::min(count, (contentStart - pointers) / 2);
        lied = lied || pointerCount < count;
        if (orderlyCells(page, pointers, pointerCount, contentStart, cells, keys, lost))
            return true;
        // The page's used stretches, each with the slot that claimed it, or -1 for a free block.
        struct Stretch {
            std::int64_t begin;
            std::int64_t end;
            std::int64_t slot;
        };
        // Kept from page to page, as a tree is checked page after page.
        thread_local std::vector<Stretch> used;
        used.clear();
        for (std::int64_t i = 0; i < pointerCount; ++i) {
            const std::int64_t offset = m_db.bigEndianAt(start + pointers + 2 * i, 2);
            const std::int64_t end = offset >= contentStart && offset < m_usable ? cellEnd(type, start + offset) : 0;
            if (end == 0 || end > start + m_usable)
                lied = true;
            else
                used.push_back({offset, end - start, i});
        }
        const auto byBegin = [](const Stretch &a, const Stretch &b) { return a.begin < b.begin; };
        // Cells are written from the page's end down, so their pointers mostly come in falling order.
        if (std::is_sorted(used.rbegin(), used.rend(), byBegin))
            std::reverse(used.begin(), used.end());
        else
            std::sort(used.begin(), used.end(), byBegin);
        const auto cellsEnd = static_cast<std::ptrdiff_t>(used.size());
        std::int64_t freeBlock = m_db.bigEndianAt(header + 1, 2);
        for (std::int64_t blocks = 0; freeBlock != 0 && blocks < m_usable / 4; ++blocks) {
            const std::int64_t size = m_db.bigEndianAt(start + freeBlock + 2, 2);
            if (freeBlock < contentStart || freeBlock + size > m_usable || size < 4)
                break;
            used.push_back({freeBlock, freeBlock + size, -1});
            freeBlock = m_db.bigEndianAt(start + freeBlock, 2);
        }
        std::sort(used.begin() + cellsEnd, used.end(), byBegin);
        std::inplace_merge(used.begin(), used.begin() + cellsEnd, used.end(), byBegin);
        // Of two stretches that overlap, the one claimed first holds: a raised count adds its pointerCount at the end.
        thread_local std::vector<std::int64_t> holds;
        holds.assign(static_cast<size_t>(pointerCount), 0);
        std::int64_t covered = 0;
        const Stretch *last = nullptr;
        for (const Stretch &stretch : used) {
            if (last && stretch.begin < last->end) {
                lied = true;
                if (stretch.slot == -1 || (last->slot != -1 && stretch.slot < last->slot)) {
                    if (last->slot >= 0)
                        holds[static_cast<size_t>(last->slot)] = 0;
                } else
                    continue;
            }
            if (stretch.slot >= 0)
                holds[static_cast<size_t>(stretch.slot)] = stretch.end - stretch.begin;
            else
                covered += stretch.end - stretch.begin;
            last = &stretch;
        }
        const bool keyed = type == LeafTable || type == InteriorTable;
        thread_local std::vector<std::int64_t> given;
        given.clear();
        for (std::int64_t i = 0; i < pointerCount; ++i) {
            if (!holds[static_cast<size_t>(i)])
                continue;
            const std::int64_t cell = start + m_db.bigEndianAt(start + pointers + 2 * i, 2);
            std::int64_t key = 0;
            if (keyed && cellKey(page, cell, key)) {
                // Keys out of order are a lie of the page, not of its cells; a key given twice holds once. The cell of
                // an interior page holds no row but its child's page, which is found by its records all the same.
                if (!given.empty() && key <= given.back()) {
                    lied = true;
                    if (std::find(given.begin(), given.end(), key) != given.end()) {
                        if (type == InteriorTable)
                            covered += holds[static_cast<size_t>(i)];
                        continue;
                    }
                }
                given.push_back(key);
            }
            cells.push_back(cell);
            covered += holds[static_cast<size_t>(i)];
        }
        if (lost)
            *lost = m_usable - contentStart - covered > m_image[header + 7];
        return true;
    }

    /// The count of cells that the pointer array of a page counting `counted` still leads to, one after another past
    /// those: each pointer past the array's end and into the page's cell content area, which begins inside the page
    /// (SQLite moves it to the page's end when the last cell goes, so an empty page has none), to a cell that ends
    /// inside the page over no free block nor cell before it, its key above the one before. The first that does not
    /// ends them: past it lie the stale pointers of cells deleted or moved, which lead below the area, into a free
    /// block, a fragment before a cell or a cell, as every byte of the area of a page that holds is one of these.
    [[nodiscard]] std::int64_t hiddenCells(std::int64_t page, std::int64_t pointers, std::int64_t contentStart,
                                           std::int64_t counted) const
    {
        const std::int64_t start = m_db.pageStart(page);
        const std::uint8_t type = m_image[headerOf(page)];
        if (contentStart >= m_usable || contentStart <= pointers)
            return counted;
        const auto pointer = [&](std::int64_t slot) { return m_db.bigEndianAt(start + pointers + 2 * slot, 2); };
        // Whether the stretch from `offset` to `end` meets a free block or the cell of a slot before `slot`; of the
        // cells that begin below it, only the nearest can reach into it.
        const auto taken = [&](std::int64_t offset, std::int64_t end, std::int64_t slot) {
            if (m_db.inFreeBlock(page, offset, end))
                return true;
            std::int64_t below = -1;
            for (std::int64_t i = 0; i < slot; ++i) {
                const std::int64_t other = pointer(i);
                if (other >= offset && other < end)
                    return true;
                if (other < offset)
                    below = std::max(below, other);
            }
            return below >= contentStart && cellEnd(type, start + below) - start > offset;
        };
        std::int64_t count = counted;
        std::int64_t lastKey = 0;
        if (counted > 0 &&
            (pointers + 2 * counted > contentStart || cellEnd(type, start + pointer(counted - 1), &lastKey) == 0))
            return counted;
        for (; pointers + 2 * count + 2 <= contentStart; ++count) {
            const std::int64_t offset = pointer(count);
            std::int64_t key = 0;
            if (offset < contentStart || offset >= m_usable)
                break;
            const std::int64_t end = cellEnd(type, start + offset, &key);
            if (end == 0 || end > start + m_usable || (count > 0 && key <= lastKey) ||
                taken(offset, end - start, count))
                break;
            lastKey = key;
        }
        return count;
    }

    /// The lowest offset within a page that a pointer of its array gives past the array, of `count` pointers from
    /// `pointers`; the end of the usable room where none does.
    [[nodiscard]] std::int64_t lowestCellPast(std::int64_t start, std::int64_t pointers, std::int64_t count) const
    {
        const std::int64_t arrayEnd = std::min(m_usable, pointers + 2 * count);
        std::int64_t lowest = m_usable;
        for (std::int64_t at = pointers; at + 2 <= arrayEnd; at += 2)
            if (const std::int64_t offset = m_db.bigEndianAt(start + at, 2); offset >= arrayEnd && offset < lowest)
                lowest = offset;
        return lowest;
    }

    /// The key of a table page's cell: the rowid of a leaf cell, the divider of an interior one.
    bool cellKey(std::int64_t page, std::int64_t cell, std::int64_t &key) const
    {
        if (typeOf(page) == LeafTable)
            return cellRowid(page, cell, key);
        std::int64_t offset = cell + pageNumberBytes;
        std::uint64_t value = 0;
        if (!varint(m_image, offset, m_db.pageStart(page) + m_usable, value))
            return false;
        key = static_cast<std::int64_t>(value);
        return true;
    }

    /// The file offset just past a cell of a page of that type, or 0 when its numbers do not read; on a table page,
    /// `key` gets the cell's key.
    [[nodiscard]] std::int64_t cellEnd(std::uint8_t type, std::int64_t cell, std::int64_t *key = nullptr) const
    {
        return cellEndBefore(type, cell, m_db.pageStart(m_db.pageOf(cell)) + m_usable, key);
    }

    /// `cellEnd` of a cell whose page's usable room ends at `limit`.
    [[nodiscard]] std::int64_t cellEndBefore(std::uint8_t type, std::int64_t cell, std::int64_t limit,
                                             std::int64_t *key = nullptr) const
    {
        std::int64_t offset = cell + (type == InteriorTable || type == InteriorIndex ? pageNumberBytes : 0);
        std::uint64_t value = 0;
        if (!varint(m_image, offset, limit, value))
            return 0;
        if (type == InteriorTable) {
            if (key)
                *key = static_cast<std::int64_t>(value);
            return offset;
        }
        const std::uint64_t payload = value;
        if (type == LeafTable && !varint(m_image, offset, limit, value))
            return 0;
        if (type == LeafTable && key)
            *key = static_cast<std::int64_t>(value);
        // Every record begins with the size of its header, so no cell holds an empty payload.
        if (payload == 0 || payload > largestPayload)
            return 0;
        const auto total = static_cast<std::int64_t>(payload);
        const std::int64_t most = type == LeafTable ? mostOnLeaf() : (m_usable - 12) * 64 / 255 - 23;
        if (total <= most)
            return offset + total;
        const std::int64_t least = (m_usable - 12) * 32 / 255 - 23;
        const std::int64_t kept = least + (total - least) % (m_usable - 4);
        return offset + (kept <= most ? kept : least) + pageNumberBytes;
    }

    /// The record of the leaf cell at a file offset, its payload gathered from its overflow pages. Where their chain
    /// breaks, `cut` is set and the fields that lay past the break read as NULL: those before it are intact.
    bool cellRecord(std::int64_t page, std::int64_t cell, TableRecord &record, bool &cut) const
    {
        std::int64_t total = 0;
        std::int64_t local = 0;
        if (!cellRowid(page, cell, record.rowid) || !payloadOf(page, cell, total, local))
            return false;
        if (local == total)
            return decodeRecord(m_image + cell, total, total, record);
        std::string payload(reinterpret_cast<const char *>(m_image + cell), static_cast<size_t>(local));
        std::int64_t next = m_db.bigEndianAt(cell + local, 4);
        std::int64_t taken = 0;
        std::int64_t last = 0;
        for (std::int64_t pages = 0; static_cast<std::int64_t>(payload.size()) < total; ++pages) {
            if (!inFile(next) || pages >= m_pageCount) {
                // The page whose pointer leads nowhere is damaged: what it held is no part of the record.
                payload.resize(payload.size() - static_cast<size_t>(taken));
                cut = true;
                break;
            }
            const std::int64_t start = m_db.pageStart(next);
            taken =
                std::min<std::int64_t>(total - static_cast<std::int64_t>(payload.size()), m_usable - pageNumberBytes);
            payload.append(reinterpret_cast<const char *>(m_image + start + pageNumberBytes),
                           static_cast<size_t>(taken));
            last = next;
            next = m_db.bigEndianAt(start, 4);
        }
        // The last page of a chain points to no page: one that points on is damaged, its bytes no part of the record,
        // and so is one lost to zeros where text lies.
        if (!cut &&
            (next != 0 || zeroedText(reinterpret_cast<const std::uint8_t *>(payload.data()), local, total, last))) {
            payload.resize(payload.size() - static_cast<size_t>(taken));
            cut = true;
        }
        return decodeRecord(reinterpret_cast<const std::uint8_t *>(payload.data()), total,
                            static_cast<std::int64_t>(payload.size()), record);
    }

    /// The fields of a record: its header of serial types, then their bodies, which must fill the payload of `size`
    /// bytes exactly. Only the first `available` bytes are there: a field whose body lies past them reads as NULL.
    bool decodeRecord(const std::uint8_t *payload, std::int64_t size, std::int64_t available, TableRecord &record) const
    {
        std::int64_t offset = 0;
        std::uint64_t headerSize = 0;
        if (!varint(payload, offset, available, headerSize) || headerSize > static_cast<std::uint64_t>(available) ||
            static_cast<std::int64_t>(headerSize) < offset)
            return false;
        std::int64_t body = static_cast<std::int64_t>(headerSize);
        while (offset < static_cast<std::int64_t>(headerSize)) {
            std::uint64_t serialType = 0;
            if (!varint(payload, offset, static_cast<std::int64_t>(headerSize), serialType) || serialType == 10 ||
                serialType == 11 || serialType > largestPayload)
                return false;
            const std::int64_t width = serialTypeWidth(serialType);
            if (body + width > size)
                return false;
            RecordValue value;
            const std::uint8_t *bytes = payload + body;
            if (serialType == 0 || body + width > available)
                value.kind = Null;
            else if (serialType == 8 || serialType == 9) {
                value.kind = Integer;
                value.integer = serialType == 9;
            } else if (serialType < 7) {
                value.kind = Integer;
                // Sign-extended from the first byte.
                std::int64_t number = static_cast<std::int8_t>(bytes[0]);
                for (std::int64_t i = 1; i < width; ++i)
                    number = static_cast<std::int64_t>(static_cast<std::uint64_t>(number) << 8 | bytes[i]);
                value.integer = number;
            } else if (serialType == 7) {
                value.kind = Real;
                std::uint64_t bits = 0;
                for (std::int64_t i = 0; i < width; ++i)
                    bits = bits << 8 | bytes[i];
                value.real = std::bit_cast<double>(bits);
            } else {
                value.kind = serialType % 2 ? Text : Blob;
                value.bytes.assign(reinterpret_cast<const char *>(bytes), static_cast<size_t>(width));
                // A number that names no encoding is a damaged header: the stores are written in UTF-8.
                if (value.kind == Text && (m_encoding == Utf16LittleEndian || m_encoding == Utf16BigEndian))
                    value.bytes = utf8Of(value.bytes);
            }
            record.values.push_back(std::move(value));
            body += width;
        }
        return body == size;
    }

    [[nodiscard]] std::string utf8Of(const std::string &text) const
    {
        std::u16string units(text.size() / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i) {
            const auto first = static_cast<std::uint8_t>(text[2 * i]);
            const auto second = static_cast<std::uint8_t>(text[2 * i + 1]);
            units[i] = static_cast<char16_t>(m_encoding == Utf16BigEndian ? first << 8 | second : second << 8 | first);
        }
        return QString::fromUtf16(units.data(), static_cast<int>(units.size())).toStdString();
    }

    const Database &m_db;
    const std::uint8_t *m_image;
    std::int64_t m_pageSize;
    std::int64_t m_pageCount;
    std::int64_t m_usable = 0;
    TextEncoding m_encoding = Utf8;
};

/// Marks the pages of the b-tree at `root`; false when one of them did not read as the tree's.
bool markTree(const PageReader &pages, std::int64_t root, std::vector<char> &marked,
              std::vector<std::int64_t> *leaves = nullptr)
{
    bool whole = true;
    // Each page with the number of pointers from the root to it: every leaf of a tree lies as deep as every other, so
    // a leaf less deep was led to past the pages between, which are out of the tree.
    std::vector<std::pair<std::int64_t, int>> pending{{root, 0}};
    std::optional<int> leafDepth;
    while (!pending.empty()) {
        const auto [page, depth] = pending.back();
        pending.pop_back();
        if (!pages.inFile(page) || marked[static_cast<size_t>(page)] || !mayBeChild(page, depth)) {
            whole = false;
            continue;
        }
        marked[static_cast<size_t>(page)] = 1;
        const std::uint8_t type = pages.typeOf(page);
        if (type == LeafTable || type == LeafIndex) {
            whole = whole && depth == leafDepth.value_or(depth);
            leafDepth = std::max(depth, leafDepth.value_or(depth));
            if (leaves)
                leaves->push_back(page);
            continue;
        }
        std::vector<std::int64_t> children;
        bool lied = false;
        if (!pages.children(page, children, lied)) {
            whole = false;
            continue;
        }
        whole = whole && !lied;
        // Last child first, so that the leaves come in key order.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.emplace_back(*child, depth + 1);
    }
    return whole;
}

/// Calls `take` with the records and the number of each table leaf page outside the marked ones that holds a key in
/// `keys` and whose every record fits the shape, or where `older` is set that of a row older than the last columns.
/// Page 1 holds the schema, never a table's rows.
template <typename Take>
void forEachLeafOfShape(const PageReader &pages, const RecordShape &shape, const std::vector<char> &marked,
                        const KeyRange &keys, CutRecords cut, bool older, Take &&take)
{
    // A number column keeps a blob as it was given: a leaf of which some rows hold one there is still the table's
    // where most of its rows hold what their columns declare.
    RecordShape withBlobs = shape;
    std::ranges::replace_if(
        withBlobs.columns, [](int kind) { return kind == Integer || kind == Real; }, AnyOther);
    std::vector<TableRecord> found;
    for (std::int64_t page = 2; page <= pages.pageCount(); ++page) {
        if (marked[static_cast<size_t>(page)] || !pages.holdsKeyIn(page, keys))
            continue;
        // Every record of the page fits, not only those asked for; one cut short at a damaged overflow page too, with
        // what lay past the break as NULL. Where such records are dropped, the page's others are still taken.
        found.clear();
        if (!pages.leafRecords(page, true, found, {}, CutRecords::Keep) || found.empty() ||
            !std::ranges::all_of(found, [&](const TableRecord &record) { return withBlobs.fits(record, older); }) ||
            2 * static_cast<size_t>(std::ranges::count_if(
                    found, [&](const TableRecord &record) { return shape.fits(record, older); })) <=
                found.size())
            continue;
        if (cut == CutRecords::Drop) {
            found.clear();
            pages.leafRecords(page, false, found, {}, cut);
        }
        take(found, page);
    }
}

/// The shape with the fewest fields that a row older than its last columns may hold: where its table's definition is
/// lost, as many as reach its rowid's column, and at least two, as a record of a single field is too little to tell
/// from another table's.
RecordShape withOlderRows(const RecordShape &shape)
{
    RecordShape older = shape;
    if (older.fewestFields == 0)
        older.fewestFields = static_cast<size_t>(std::max(older.rowidColumn + 1, 2));
    return older;
}

/// Calls `visit` with the leaves of each table tree among the pages outside the marked ones, from its root, which no
/// other page left over points to.
template <typename Visit>
void forEachTreeLeftOver(const PageReader &pages, const std::vector<char> &marked, Visit &&visit)
{
    std::vector<char> pointedTo(marked.size(), 0);
    std::vector<std::int64_t> children;
    for (std::int64_t page = 2; page <= pages.pageCount(); ++page) {
        bool lied = false;
        children.clear();
        if (!marked[static_cast<size_t>(page)] && pages.typeOf(page) == InteriorTable &&
            pages.children(page, children, lied))
            for (const std::int64_t child : children)
                if (pages.inFile(child))
                    pointedTo[static_cast<size_t>(child)] = 1;
    }
    std::vector<char> seen = marked;
    std::vector<std::int64_t> leaves;
    for (std::int64_t page = 2; page <= pages.pageCount(); ++page) {
        const std::uint8_t type = pages.typeOf(page);
        if (seen[static_cast<size_t>(page)] || pointedTo[static_cast<size_t>(page)] ||
            (type != InteriorTable && type != LeafTable))
            continue;
        leaves.clear();
        markTree(pages, page, seen, &leaves);
        visit(leaves);
    }
}

/// Whether a leaf's records of a store's table are of entities only that none of the table's whole rows has: those of
/// another table. One table holds several entities, as a store of notes holds its notes, folders and accounts in one,
/// so a leaf of older rows that holds one row of the whole rows' entities is the table's own, whatever its others.
bool ofOtherEntitiesOnly(const std::vector<TableRecord> &records, const RecordShape &shape,
                         const std::unordered_set<std::int64_t> &wholeEntities)
{
    bool anyEntity = false;
    for (const TableRecord &record : records)
        if (const std::optional<std::int64_t> entity = shape.entityOf(record)) {
            if (wholeEntities.contains(*entity))
                return false;
            anyEntity = true;
        }
    return anyEntity;
}

/// The pages outside the marked ones, marked too, but for the leaves of table trees among them whose records all fit
/// the shape, those older than its last columns included, and one at least the whole shape: a tree holds the rows of
/// one table, so that a tree of another table's records, whatever their number of fields, has none of its whole shape.
/// Of the leaves each alone whose records fit the shape, those older than its last columns included, as below a lost
/// page above them, the ones of older rows only that the table's leaves alone of its whole rows vouch for: together
/// they give no rowid twice, and each comes before the newest of those whole rows, as rows written before the table
/// gained its columns do. None where no leaf alone holds a row of the whole shape.
std::vector<std::int64_t> olderLeavesAloneVouchedFor(const PageReader &pages, const RecordShape &shape,
                                                     const std::vector<std::int64_t> &alone)
{
    std::vector<std::int64_t> older;
    std::unordered_set<std::int64_t> rowids;
    std::int64_t newestWhole = INT64_MIN;
    std::unordered_set<std::int64_t> wholeEntities;
    std::vector<TableRecord> found;
    for (const std::int64_t leaf : alone) {
        found.clear();
        pages.leafRecords(leaf, true, found, {}, CutRecords::Keep);
        bool whole = false;
        for (const TableRecord &record : found) {
            if (!rowids.insert(record.rowid).second)
                return {};
            if (shape.fits(record)) {
                whole = true;
                newestWhole = std::max(newestWhole, record.rowid);
                if (const std::optional<std::int64_t> entity = shape.entityOf(record))
                    wholeEntities.insert(*entity);
            }
        }
        if (!whole)
            older.push_back(leaf);
    }
    std::erase_if(older, [&](std::int64_t leaf) {
        found.clear();
        pages.leafRecords(leaf, true, found, {}, CutRecords::Keep);
        return std::ranges::any_of(found, [&](const TableRecord &record) { return record.rowid > newestWhole; }) ||
               ofOtherEntitiesOnly(found, shape, wholeEntities);
    });
    return older;
}

std::vector<char> outsideTreesOfShape(const PageReader &pages, const RecordShape &shape,
                                      const std::vector<char> &marked)
{
    std::vector<char> outside(marked.size(), 1);
    std::vector<TableRecord> found;
    std::vector<std::int64_t> alone;
    forEachTreeLeftOver(pages, marked, [&](const std::vector<std::int64_t> &leaves) {
        bool fits = true;
        bool whole = false;
        for (const std::int64_t leaf : leaves) {
            found.clear();
            fits = pages.leafRecords(leaf, true, found, {}, CutRecords::Keep) &&
                   std::ranges::all_of(found, [&](const TableRecord &record) { return shape.fits(record, true); });
            if (!fits)
                break;
            whole = whole || std::ranges::any_of(found, [&](const TableRecord &record) { return shape.fits(record); });
        }
        if (fits && whole)
            for (const std::int64_t leaf : leaves)
                outside[static_cast<size_t>(leaf)] = 0;
        if (fits && leaves.size() == 1 && !found.empty())
            alone.push_back(leaves.front());
    });
    for (const std::int64_t leaf : olderLeavesAloneVouchedFor(pages, shape, alone))
        outside[static_cast<size_t>(leaf)] = 0;
    return outside;
}

/// Whether most records of a leaf of a table's tree are ruled out by the table's own columns, as on one of another
/// table copied over the tree's leaf, none of whose rows are taken; a damaged cell's alone keeps its record as it read.
/// A shape of the app's columns, which a newer version of the table may pass, rules out none.
bool ruledOut(const std::vector<TableRecord> &records, const RecordShape &shape)
{
    if (shape.columns.empty() || shape.otherShapes)
        return false;
    // A number column keeps a blob as it was given: only a text column rules out a kind of value.
    RecordShape own = shape;
    std::ranges::replace_if(
        own.columns, [](int kind) { return kind == Integer || kind == Real; }, AnyOther);
    const auto unfit = std::ranges::count_if(
        records, [&](const TableRecord &record) { return !own.fits(record, true) || !own.valuesFit(record); });
    return 2 * static_cast<size_t>(unfit) > records.size();
}

/// The shape with each number column in which one of the table's own rows holds a blob let hold blobs: SQLite keeps a
/// blob as it was given, and the leaves of such rows that lie in no tree are the table's too.
RecordShape withTheKindsItsRowsKeep(const PageReader &pages, const RecordShape &shape,
                                    const std::vector<std::int64_t> &leaves,
                                    const std::unordered_set<std::int64_t> &copied)
{
    std::vector<TableRecord> rows;
    for (const std::int64_t leaf : leaves)
        if (TableRecord first;
            !copied.contains(leaf) && pages.firstRecordKinds(leaf, first) && !ruledOut({first}, shape))
            rows.push_back(std::move(first));
    RecordShape kept = shape;
    for (const TableRecord &row : rows)
        for (size_t column = 0; column < std::min(row.values.size(), kept.columns.size()); ++column)
            if (row.values[column].kind == Blob && (kept.columns[column] == Integer || kept.columns[column] == Real))
                kept.columns[column] = AnyOther;
    return kept;
}

/// The number of the file's other pages that hold the very bytes of the page.
size_t copiesInFile(const PageReader &pages, std::int64_t page)
{
    size_t copies = 0;
    for (std::int64_t other = 2; other <= pages.pageCount(); ++other)
        copies += other != page && pages.bytesOf(other) == pages.bytesOf(page) ? 1 : 0;
    return copies;
}

/// Whether a tree among `roots` holds a copy of the leaf and, on its other leaves, a row of the whole shape: a tree of
/// a table alike, whose rows older than its last columns the leaf's may be. A leaf of a narrower table fits the first
/// columns too, but its tree holds no row of the whole shape. A tree holds each key once, so that a copy in the leaf's
/// own tree tells of no table alike; where every copy lies there, the leaf is one of the table's own, copied.
bool copiedFromATableAlike(const PageReader &pages, std::int64_t leaf, const RecordShape &shape,
                           const std::vector<std::int64_t> &roots)
{
    const std::string_view bytes = pages.bytesOf(leaf);
    std::vector<TableRecord> records;
    size_t copiesInOwnTree = 0;
    for (const std::int64_t root : roots) {
        if (!pages.inFile(root))
            continue;
        std::vector<char> marked(static_cast<size_t>(pages.pageCount()) + 1, 0);
        std::vector<std::int64_t> leaves;
        markTree(pages, root, marked, &leaves);
        size_t copies = 0;
        bool whole = false;
        for (const std::int64_t other : leaves) {
            if (other == leaf)
                continue;
            if (pages.bytesOf(other) == bytes) {
                ++copies;
                continue;
            }
            records.clear();
            whole =
                whole || (pages.leafRecords(other, true, records, {}, CutRecords::Keep) &&
                          std::ranges::any_of(records, [&](const TableRecord &record) { return shape.fits(record); }));
        }
        if (marked[static_cast<size_t>(leaf)])
            copiesInOwnTree += copies;
        else if (copies > 0 && whole)
            return true;
    }
    return copiesInOwnTree > 0 && copiesInOwnTree == copiesInFile(pages, leaf);
}

/// Marks the leaves of each table tree among the pages outside the marked ones that holds a key of the table's own
/// leaves, those that are no copy of another page: a table's tree holds each of its keys once, so that such a tree is
/// another table's, one whose record in the schema is lost.
void markTreesHoldingKeysOf(const PageReader &pages, const std::vector<std::int64_t> &ownLeaves,
                            const std::unordered_set<std::int64_t> &copied, std::vector<char> &marked)
{
    std::unordered_set<std::int64_t> own;
    for (const std::int64_t leaf : ownLeaves)
        if (!copied.contains(leaf))
            pages.addRowids(leaf, own);
    if (own.empty())
        return;
    std::vector<std::int64_t> others;
    std::unordered_set<std::int64_t> keys;
    forEachTreeLeftOver(pages, marked, [&](const std::vector<std::int64_t> &leaves) {
        keys.clear();
        for (const std::int64_t leaf : leaves)
            pages.addRowids(leaf, keys);
        if (std::ranges::any_of(keys, [&](std::int64_t key) { return own.contains(key); }))
            others.insert(others.end(), leaves.begin(), leaves.end());
    });
    for (const std::int64_t leaf : others)
        marked[static_cast<size_t>(leaf)] = 1;
}

/// The leaves of trees of rows wider than a shape that are each a leaf alone, which no page points to, as below a lost
/// page above them: those of one table where they and the table's own leaves give no rowid twice, as the leaves of
/// two tables of one shape would. None where a tree of more leaves is among them.
std::vector<std::int64_t> leavesOfOneTableLeftAlone(const PageReader &pages,
                                                    const std::vector<std::vector<std::int64_t>> &trees,
                                                    const std::unordered_set<std::int64_t> &own)
{
    std::vector<std::int64_t> leaves;
    for (const std::vector<std::int64_t> &tree : trees) {
        if (tree.size() != 1)
            return {};
        leaves.push_back(tree.front());
    }
    std::vector<TableRecord> records;
    for (const std::int64_t leaf : own)
        pages.leafRecords(leaf, true, records, {}, CutRecords::Keep);
    for (const std::int64_t leaf : leaves)
        pages.leafRecords(leaf, true, records, {}, CutRecords::Keep);
    std::unordered_set<std::int64_t> rowids;
    for (const TableRecord &record : records)
        if (!rowids.insert(record.rowid).second)
            return {};
    return leaves;
}

/// The leaves of the one table tree among the pages outside the marked ones whose records all begin like the shape,
/// with at least its fields and some with more, as rows of a newer version of its table with columns past those the
/// shape lists: where no other known shape owns it, whose columns the records fill at least, and it holds every leaf
/// in `own`, those of the table found otherwise. None where two or more such trees are left, nothing telling whose each
/// is, but for leaves each alone, as a lost page above them leaves a table's.
std::vector<std::int64_t> widerRowsOfShape(const PageReader &pages, const RecordShape &shape,
                                           const std::vector<char> &marked, const std::unordered_set<std::int64_t> &own)
{
    std::vector<std::vector<std::int64_t>> trees;
    std::vector<TableRecord> records;
    bool ownInATree = false;
    forEachTreeLeftOver(pages, marked, [&](const std::vector<std::int64_t> &leaves) {
        ownInATree = ownInATree || (leaves.size() > 1 &&
                                    std::ranges::any_of(leaves, [&](std::int64_t leaf) { return own.contains(leaf); }));
        records.clear();
        for (const std::int64_t leaf : leaves)
            if (!pages.leafRecords(leaf, true, records, {}, CutRecords::Keep))
                return;
        if (records.empty())
            return;
        const size_t widest =
            std::ranges::max(records, {}, [](const TableRecord &record) { return record.values.size(); }).values.size();
        const auto ownedBy = [&](const RecordShape &other) {
            return widest >= other.columns.size() &&
                   std::ranges::all_of(records, [&](const TableRecord &record) { return other.beginsLike(record); });
        };
        if (widest <= shape.columns.size() ||
            !std::ranges::all_of(records,
                                 [&](const TableRecord &record) {
                                     return record.values.size() >= shape.columns.size() && shape.beginsLike(record);
                                 }) ||
            std::ranges::any_of(*shape.otherShapes, [&](const RecordShape &other) {
                return other.columns.size() >= shape.columns.size() && ownedBy(other);
            }))
            return;
        trees.push_back(leaves);
    });
    if (trees.size() > 1 && !ownInATree)
        return leavesOfOneTableLeftAlone(pages, trees, own);
    if (trees.size() != 1 || !std::ranges::all_of(own, [&](std::int64_t leaf) {
            return std::ranges::find(trees[0], leaf) != trees[0].end();
        }))
        return {};
    return trees[0];
}

/// Whether the page reads as a trunk of the freelist: the next trunk none or a page of the file, and no more leaves
/// listed than the page holds. A lying pointer to the freelist's head may lead to a page of a tree, whose bytes list
/// no freed pages.
bool readsAsTrunk(const Database &db, const PageReader &pages, std::int64_t trunk)
{
    const std::int64_t start = db.pageStart(trunk);
    const std::int64_t next = db.bigEndianAt(start, 4);
    return (next == 0 || pages.inFile(next)) && db.bigEndianAt(start + 4, 4) <= (db.usableSize() - 8) / 4;
}

/// Marks the trunks that a lying freelist head leaves unread, with the pages they list: their freed leaves keep their
/// header and cells, and would be taken for leaves a lying pointer cut off.
void markUnlistedTrunks(const Database &db, std::int64_t listed, std::int64_t endedAt, std::vector<char> &marked)
{
    const auto taken = [&](std::int64_t page) { return marked[static_cast<size_t>(page)] != 0; };
    for (const UnlistedTrunk &trunk : unlistedFreelistTrunks(db, listed, endedAt, taken)) {
        marked[static_cast<size_t>(trunk.page)] = 1;
        for (const std::int64_t leaf : trunk.leaves)
            marked[static_cast<size_t>(leaf)] = 1;
    }
}

void markFreelist(const Database &db, const PageReader &pages, std::vector<char> &marked)
{
    const std::int64_t usable = db.usableSize();
    std::int64_t trunk = db.firstFreelistTrunk();
    // A trunk that a tree's lying pointer leads to is marked already, and still lists the pages freed.
    std::vector<char> trunks(marked.size(), 0);
    std::int64_t listed = 0;
    while (pages.inFile(trunk) && !trunks[static_cast<size_t>(trunk)] && readsAsTrunk(db, pages, trunk)) {
        trunks[static_cast<size_t>(trunk)] = 1;
        marked[static_cast<size_t>(trunk)] = 1;
        const std::int64_t start = db.pageStart(trunk);
        const std::int64_t count = std::min<std::int64_t>(db.bigEndianAt(start + 4, 4), (usable - 8) / 4);
        listed += 1 + count;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t leaf = db.bigEndianAt(start + 8 + 4 * i, 4);
            if (pages.inFile(leaf))
                marked[static_cast<size_t>(leaf)] = 1;
        }
        trunk = db.bigEndianAt(start, 4);
    }
    markUnlistedTrunks(db, listed, trunk, marked);
}

/// Whether the file holds a page past `newestLeaf`, and up to `below` where given, that no tree reaches, nor the
/// freelist, and that neither reads as a b-tree page (damage may begin with the byte of one) nor is one of a row's
/// overflow pages: a page lost from below a damaged page above the leaves. A table grows at its end onto pages added at
/// the file's end, so its last leaf is its newest: a page lost past it may have been that leaf.
bool lostPagePast(const PageReader &pages, std::vector<char> marked, std::int64_t newestLeaf,
                  std::optional<std::int64_t> below = std::nullopt)
{
    for (std::int64_t page = 2; page <= pages.pageCount(); ++page)
        pages.markOverflow(page, marked);
    for (std::int64_t page = newestLeaf + 1; page <= std::min(pages.pageCount(), below.value_or(pages.pageCount()));
         ++page)
        if (!marked[static_cast<size_t>(page)] && !pages.readsAsTreePage(page))
            return true;
    return false;
}

/// Whether a table whose tree did not read whole may have lost its first leaf: the file holds a page that nothing
/// accounts for between the table's root and the oldest of its leaves read. A table's first leaf is the page its root
/// first split into, older than the leaves after it.
bool firstLeafMayBeLost(const PageReader &pages, const std::vector<char> &marked, std::int64_t root,
                        const std::vector<std::int64_t> &leaves, const std::unordered_set<std::int64_t> &leftPages)
{
    std::optional<std::int64_t> oldest;
    for (const std::int64_t leaf : leaves)
        oldest = std::min(oldest.value_or(leaf), leaf);
    for (const std::int64_t leaf : leftPages)
        oldest = std::min(oldest.value_or(leaf), leaf);
    return root > 0 && oldest && lostPagePast(pages, marked, root, *oldest - 1);
}

/// The digest of each of the file's table leaves that hold cells, by digest and page, and for the leaves whose digest
/// another shares the hash of their bytes: where the beginnings of their cells agree, as those of tables alike in
/// their keys do, pages are hashed whole once for every table of the file, and compared where the hashes agree too.
std::shared_ptr<const TableLeafDigests> digestsOfTableLeaves(const PageReader &pages)
{
    auto digests = std::make_shared<TableLeafDigests>();
    std::vector<TableLeafDigests::Leaf> &leaves = digests->leaves;
    for (std::int64_t page = 1; page <= pages.pageCount(); ++page)
        // Empty leaves, such as the roots of empty tables, are alike without being copies.
        if (pages.typeOf(page) == LeafTable && pages.holdsCells(page))
            leaves.push_back({pages.cellsDigest(page), 0, page});
    std::ranges::sort(leaves, [](const auto &a, const auto &b) {
        return a.digest != b.digest ? a.digest < b.digest : a.page < b.page;
    });
    for (size_t first = 0, end = 0; first < leaves.size(); first = end) {
        for (end = first + 1; end < leaves.size() && leaves[end].digest == leaves[first].digest; ++end)
            ;
        if (end - first >= 2)
            for (size_t each = first; each < end; ++each)
                leaves[each].hash = std::hash<std::string_view>{}(pages.bytesOf(leaves[each].page));
    }
    digests->placeOf.assign(static_cast<size_t>(pages.pageCount()) + 1, 0);
    for (size_t place = 0; place < leaves.size(); ++place)
        digests->placeOf[static_cast<size_t>(leaves[place].page)] = static_cast<std::uint32_t>(place + 1);
    return digests;
}

/// The leaves given that hold rows and the very bytes of another table leaf of the file, one that lies neither in
/// `taken` (the freelist, and the tree where the leaves are a tree's) nor on page 1, or of another leaf given: a page
/// copied over another, which SQLite reads without an error as its tree's own. Which of the two is the copy only the
/// records' shape tells.
std::unordered_set<std::int64_t> copiedLeaves(const Database &db, const PageReader &pages,
                                              const std::vector<std::int64_t> &leaves, const std::vector<char> &taken)
{
    std::unordered_set<std::int64_t> copied;
    std::vector<char> given(taken.size(), 0);
    for (const std::int64_t leaf : leaves)
        if (pages.typeOf(leaf) == LeafTable && pages.holdsCells(leaf))
            given[static_cast<size_t>(leaf)] = 1;
    if (std::ranges::none_of(given, [](char leaf) { return leaf != 0; }))
        return copied;
    const TableLeafDigests &digests =
        db.tableLeafDigests([&pages](const Database &) { return digestsOfTableLeaves(pages); });
    for (const std::int64_t leaf : leaves) {
        if (!given[static_cast<size_t>(leaf)])
            continue;
        const TableLeafDigests::Leaf &own = digests.leaves[digests.placeOf[static_cast<size_t>(leaf)] - 1];
        const auto [first, end] = std::equal_range(digests.leaves.begin(), digests.leaves.end(), own,
                                                   [](const auto &a, const auto &b) { return a.digest < b.digest; });
        for (auto other = first; other != end; ++other) {
            const std::int64_t page = other->page;
            if (page != leaf &&
                (given[static_cast<size_t>(page)] || (page >= 2 && !taken[static_cast<size_t>(page)])) &&
                other->hash == own.hash && pages.bytesOf(leaf) == pages.bytesOf(page)) {
                copied.insert(leaf);
                break;
            }
        }
    }
    return copied;
}

} // namespace

int RecordShape::columnClassOf(std::string_view declaredType)
{
    const std::string type = upper(declaredType);
    if (contains(type, "INT"))
        return Integer;
    if (contains(type, "CHAR") || contains(type, "CLOB") || contains(type, "TEXT"))
        return Text;
    // A type that names a blob holds anything, whatever else it names.
    if (contains(type, "BLOB"))
        return AnyOther;
    if (contains(type, "REAL") || contains(type, "FLOA") || contains(type, "DOUB"))
        return Real;
    return AnyOther;
}

const char *RecordShape::affinityNameOf(std::string_view declaredType)
{
    switch (columnClassOf(declaredType)) {
    case Integer: return "INTEGER";
    case Text: return "TEXT";
    case Real: return "REAL";
    default: return declaredType.empty() || contains(upper(declaredType), "BLOB") ? "" : "NUMERIC";
    }
}

bool RecordShape::fits(const TableRecord &record, bool older) const
{
    const size_t fewest = older && fewestFields > 0 ? std::min(fewestFields, columns.size()) : columns.size();
    return record.values.size() <= columns.size() && record.values.size() >= fewest && beginsLike(record);
}

bool RecordShape::beginsLike(const TableRecord &record) const
{
    for (size_t column = 0; column < std::min(record.values.size(), columns.size()); ++column) {
        const int kind = record.values[column].kind;
        if (static_cast<int>(column) == rowidColumn) {
            if (kind != Null)
                return false;
            continue;
        }
        switch (columns[column]) {
        // A number column keeps text that reads as no number, and a real column stores whole values as integers.
        case Integer:
        case Real:
            if (kind == Blob)
                return false;
            break;
        case Text:
            if (kind == Integer || kind == Real)
                return false;
            break;
        default: break;
        }
    }
    return true;
}

namespace {

/// Whether a text reads as a decimal number, its sign and the spaces around it passed over as SQLite passes them: one
/// that a column of a number's affinity stores as that number. Forms that SQLite may take too, as exponents, are left
/// to be texts.
bool readsAsNumber(std::string_view text)
{
    const auto space = [](char letter) { return letter == ' ' || (letter >= '\t' && letter <= '\r'); };
    size_t at = 0;
    size_t end = text.size();
    while (at < end && space(text[at]))
        ++at;
    while (end > at && space(text[end - 1]))
        --end;
    if (at < end && (text[at] == '+' || text[at] == '-'))
        ++at;
    bool digits = false;
    bool point = false;
    for (; at < end; ++at) {
        if (text[at] >= '0' && text[at] <= '9')
            digits = true;
        else if (text[at] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

/// Whether a table's first columns are those of a store that keeps each row's entity beside its key: its second
/// column is the entity.
bool keepsEntities(const std::vector<std::string> &names)
{
    constexpr std::string_view storeKeys[] = {"Z_PK", "Z_ENT", "Z_OPT"};
    return names.size() >= std::size(storeKeys) &&
           std::ranges::equal(storeKeys, std::span(names).first(std::size(storeKeys)), sameName);
}

} // namespace

std::optional<std::int64_t> RecordShape::entityOf(const TableRecord &record) const
{
    if (entityColumn < 0 || static_cast<size_t>(entityColumn) >= record.values.size() ||
        record.values[static_cast<size_t>(entityColumn)].kind != Integer)
        return std::nullopt;
    return record.values[static_cast<size_t>(entityColumn)].integer;
}

bool RecordShape::valuesFit(const TableRecord &record, bool judgeEntity) const
{
    for (size_t column = 0; column < std::min(record.values.size(), numberColumns.size()); ++column)
        if (numberColumns[column] != 0 && record.values[column].kind == Text &&
            readsAsNumber(record.values[column].bytes))
            return false;
    const std::optional<std::int64_t> entity = entityOf(record);
    return !judgeEntity || !entity || entities.empty() || std::ranges::binary_search(entities, *entity);
}

void addStoreChecks(sqlite3 *db, const std::vector<std::string> &names, const std::vector<std::string> &types,
                    RecordShape &shape)
{
    if (names.size() != types.size() || !keepsEntities(names))
        return;
    shape.numberColumns.clear();
    for (const std::string &type : types) {
        const std::string_view affinity = RecordShape::affinityNameOf(type);
        shape.numberColumns.push_back(!affinity.empty() && affinity != "TEXT" ? 1 : 0);
    }
    shape.entityColumn = 1;
    // A list that does not read to its end may lack entities of the store's own rows: it tells nothing then.
    shape.entities.clear();
    sqlite3_stmt *statement = nullptr;
    int result = SQLITE_ERROR;
    if (sqlite3_prepare_v2(db, "SELECT Z_ENT FROM main.Z_PRIMARYKEY", -1, &statement, nullptr) == SQLITE_OK)
        while ((result = sqlite3_step(statement)) == SQLITE_ROW)
            if (sqlite3_column_type(statement, 0) == SQLITE_INTEGER)
                shape.entities.push_back(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE)
        shape.entities.clear();
    std::ranges::sort(shape.entities);
}

int TableLayout::fieldOf(const std::string &column) const
{
    const auto found =
        std::find_if(names.begin(), names.end(), [&](const std::string &name) { return sameName(name, column); });
    if (found == names.end())
        return sameName(column, "rowid") || sameName(column, "oid") || sameName(column, "_rowid_")
                   ? -1
                   : static_cast<int>(names.size());
    const int field = static_cast<int>(found - names.begin());
    return field == shape.rowidColumn ? -1 : field;
}

bool keyIsRowid(sqlite3 *db, const std::string &table, const std::string &column)
{
    // SQLite's own program for reading the column tells: the rowid is read with a step of its own, from the table or
    // an index, a field with another.
    char *sql = sqlite3_mprintf("EXPLAIN SELECT \"%w\" FROM main.\"%w\"", column.c_str(), table.c_str());
    sqlite3_stmt *statement = nullptr;
    bool rowid = false;
    if (sql && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK)
        while (!rowid && sqlite3_step(statement) == SQLITE_ROW)
            rowid = columnText(statement, 1) == "Rowid" || columnText(statement, 1) == "IdxRowid";
    sqlite3_finalize(statement);
    sqlite3_free(sql);
    return rowid;
}

TableLayout columnLayout(sqlite3 *db, const std::string &table)
{
    TableLayout layout;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, type, pk, dflt_value FROM pragma_table_info(?1)", -1, &statement,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
        int keys = 0;
        int integerKey = -1;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            layout.names.push_back(columnText(statement, 0));
            layout.types.push_back(columnText(statement, 1));
            layout.shape.columns.push_back(RecordShape::columnClassOf(layout.types.back()));
            layout.defaults.push_back(columnText(statement, 3));
            if (sqlite3_column_int(statement, 2) != 0) {
                ++keys;
                if (sameName(layout.types.back(), "INTEGER"))
                    integerKey = static_cast<int>(layout.names.size() - 1);
                // A key is never added later: the rows of older versions of the table hold it and those before it.
                layout.shape.fewestFields = layout.names.size();
            }
        }
        // Only a lone key declared INTEGER is the rowid, and not where SQLite keeps it as a field of its own.
        if (keys == 1 && integerKey >= 0 && keyIsRowid(db, table, layout.names[static_cast<size_t>(integerKey)]))
            layout.shape.rowidColumn = integerKey;
        // Rows written before the last columns were added hold fewer fields; a record of a single one is too little
        // to tell from another table's.
        layout.shape.fewestFields = std::max<size_t>(layout.shape.fewestFields, 2);
    }
    sqlite3_finalize(statement);
    addStoreChecks(db, layout.names, layout.types, layout.shape);
    return layout;
}

namespace {

/// What a record of the file's schema looks like: type, name, tbl_name, rootpage, sql.
RecordShape schemaShape()
{
    RecordShape shape;
    shape.columns = {Text, Text, Text, Integer, Text};
    return shape;
}

std::string recordText(const TableRecord &record, size_t field)
{
    return record.values[field].kind == Text ? record.values[field].bytes : std::string();
}

} // namespace

namespace {

/// Reads the records of a file's schema with the page parser.
std::shared_ptr<const RecordedSchema> readSchema(const Database &db)
{
    const RecordShape shape = schemaShape();
    auto schema = std::make_shared<RecordedSchema>();
    bool complete = false;
    schema->records = tableRecords(db, 1, shape, {}, complete);
    std::erase_if(schema->records, [&](const TableRecord &record) { return !shape.fits(record); });
    auto roots = std::make_shared<std::vector<std::int64_t>>();
    for (size_t index = 0; index < schema->records.size(); ++index) {
        const TableRecord &record = schema->records[index];
        const std::string type = recordText(record, 0);
        if (type == "table")
            schema->tables.emplace(upper(recordText(record, 1)), index);
        if ((type == "table" || type == "index") && record.values[3].kind == Integer && record.values[3].integer > 1)
            roots->push_back(record.values[3].integer);
    }
    schema->treeRoots = std::move(roots);
    return schema;
}

const RecordedSchema &recordedSchemaOf(const Database &db)
{
    return db.recordedSchema(readSchema);
}

} // namespace

const std::vector<TableRecord> &schemaRecords(const Database &db)
{
    return recordedSchemaOf(db).records;
}

std::shared_ptr<const std::vector<std::int64_t>> schemaTreeRoots(const Database &db)
{
    return recordedSchemaOf(db).treeRoots;
}

std::vector<std::string> recordedTables(const Database &db)
{
    std::vector<std::string> names;
    for (const TableRecord &record : schemaRecords(db))
        if (recordText(record, 0) == "table")
            names.push_back(recordText(record, 1));
    return names;
}

namespace {

/// Marks the pages that the records of the file's schema that read account for: the schema's own tree, the trees of
/// the tables and indexes they name, the freelist, and the leaves of a table whose recorded root is none of its pages,
/// found by their records' shape; an interior page once every page it points to is. False when a schema leaf does not
/// read whole.
bool markNamedPages(const Database &db, const PageReader &pages, std::vector<char> &marked)
{
    const auto isMarked = [&](std::int64_t page) { return marked[static_cast<size_t>(page)] != 0; };
    const auto mark = [&](std::int64_t page) { marked[static_cast<size_t>(page)] = 1; };
    // Pages taken whole whose every record fits one of the shapes.
    const auto markLeavesOf = [&](const std::vector<RecordShape> &shapes) {
        std::vector<TableRecord> found;
        for (std::int64_t page = 2; page <= pages.pageCount(); ++page) {
            found.clear();
            if (isMarked(page) || !pages.leafRecords(page, true, found) || found.empty())
                continue;
            if (std::ranges::any_of(shapes, [&](const RecordShape &shape) {
                    return std::ranges::all_of(found, [&](const TableRecord &record) { return shape.fits(record); });
                }))
                mark(page);
        }
    };
    std::vector<std::int64_t> leaves;
    // The trees of the records that read are marked even where another record of the schema does not read.
    bool whole = true;
    if (markTree(pages, 1, marked, &leaves)) {
        std::vector<TableRecord> records;
        for (const std::int64_t leaf : leaves)
            whole = pages.leafRecords(leaf, true, records) && whole;
    } else {
        // Below a damaged first page the schema's leaves are those whose records have its shape.
        markLeavesOf({schemaShape()});
    }
    std::vector<RecordShape> unrooted;
    for (const TableRecord &record : schemaRecords(db)) {
        const std::string type = recordText(record, 0);
        const std::int64_t root = record.values[3].kind == Integer ? record.values[3].integer : 0;
        if (type != "table" && type != "index")
            continue;
        if (root > 1 && pages.inFile(root) && !isMarked(root))
            markTree(pages, root, marked);
        else if (type == "table")
            unrooted.push_back(recordedLayout(db, recordText(record, 1)).shape);
    }
    markFreelist(db, pages, marked);
    // The leaves of a table whose recorded root is none of its pages are found by their records' shape, and an
    // interior page is accounted for once every page it points to is.
    markLeavesOf(unrooted);
    for (bool changed = true; changed;) {
        changed = false;
        for (std::int64_t page = 2; page <= pages.pageCount(); ++page) {
            std::vector<std::int64_t> children;
            bool lied = false;
            if (!isMarked(page) && pages.children(page, children, lied) && std::ranges::all_of(children, isMarked)) {
                mark(page);
                changed = true;
            }
        }
    }
    return whole;
}

} // namespace

bool schemaNamesEveryTree(const Database &db)
{
    const PageReader pages(db);
    if (!pages.readable())
        return false;
    std::vector<char> marked(static_cast<size_t>(pages.pageCount()) + 1, 0);
    if (!markNamedPages(db, pages, marked))
        return false;
    // A b-tree page left over belongs to a tree that no record names. Overflow pages begin with the number of the next
    // one, which no page of the file makes a b-tree page's type.
    for (std::int64_t page = 2; page <= pages.pageCount(); ++page)
        if (!marked[static_cast<size_t>(page)] && isBtreePage(pages.typeOf(page)))
            return false;
    return true;
}

namespace {

/// The fewest fields that a row of a table of the shape holds, of any age: as the oldest row of a named table of that
/// shape holds (`namedFewest`), or as the app that reads the table tells, whichever is fewer.
size_t fewestOfAnyRow(const RecordShape &shape, size_t namedFewest)
{
    return shape.fieldsOfEveryRow > 0 ? std::min(namedFewest, shape.fieldsOfEveryRow) : namedFewest;
}

/// Of the shapes whose tables' rows of any age hold the fields that the app tells, the widest that the records may be
/// rows of a newer version of, with fields past its columns: each record begins like it with at least those fields,
/// and one at least holds more fields than it has columns. -1 for none.
int widerShapeOf(const std::vector<TableRecord> &records, const std::vector<RecordShape> &shapes)
{
    int widest = -1;
    for (size_t shape = 0; shape < shapes.size(); ++shape) {
        const RecordShape &each = shapes[shape];
        if (each.fieldsOfEveryRow == 0 ||
            (widest >= 0 && shapes[static_cast<size_t>(widest)].columns.size() >= each.columns.size()))
            continue;
        if (std::ranges::all_of(records,
                                [&](const TableRecord &record) {
                                    return record.values.size() >= each.fieldsOfEveryRow && each.beginsLike(record);
                                }) &&
            std::ranges::any_of(records,
                                [&](const TableRecord &record) { return record.values.size() > each.columns.size(); }))
            widest = static_cast<int>(shape);
    }
    return widest;
}

} // namespace

std::vector<UnnamedTree> unnamedTrees(const Database &db, const std::vector<RecordShape> &shapes, bool &onlyTables,
                                      std::vector<UnnamedTree> *unfit)
{
    std::vector<UnnamedTree> trees;
    onlyTables = false;
    const PageReader pages(db);
    if (!pages.readable())
        return trees;
    std::vector<char> marked(static_cast<size_t>(pages.pageCount()) + 1, 0);
    markNamedPages(db, pages, marked);
    // The fewest fields that a row of a named table of each shape holds, among those that read whole with a row of the
    // whole shape: rows that old are rows of that shape in a tree of their own too.
    std::vector<size_t> namedFewest(shapes.size(), std::numeric_limits<size_t>::max());
    std::vector<char> seen(marked.size(), 0);
    for (const std::int64_t root : *schemaTreeRoots(db)) {
        std::vector<std::int64_t> leaves;
        std::vector<TableRecord> records;
        if (!pages.inFile(root) || (pages.typeOf(root) != InteriorTable && pages.typeOf(root) != LeafTable) ||
            !markTree(pages, root, seen, &leaves))
            continue;
        for (const std::int64_t leaf : leaves)
            pages.leafRecords(leaf, false, records, {}, CutRecords::Drop);
        for (size_t shape = 0; shape < shapes.size(); ++shape)
            if (std::ranges::all_of(records,
                                    [&](const TableRecord &record) { return shapes[shape].fits(record, true); }) &&
                std::ranges::any_of(records, [&](const TableRecord &record) { return shapes[shape].fits(record); }))
                for (const TableRecord &record : records)
                    namedFewest[shape] = std::min(namedFewest[shape], record.values.size());
    }
    // The pages left over that another page left over points to lie below a root of their own.
    std::vector<char> pointedTo(marked.size(), 0);
    for (std::int64_t page = 2; page <= pages.pageCount(); ++page) {
        std::vector<std::int64_t> children;
        bool lied = false;
        if (!marked[static_cast<size_t>(page)] && pages.children(page, children, lied))
            for (const std::int64_t child : children)
                pointedTo[static_cast<size_t>(child)] = 1;
    }
    onlyTables = true;
    for (std::int64_t page = 2; page <= pages.pageCount(); ++page) {
        const std::uint8_t type = pages.typeOf(page);
        if (marked[static_cast<size_t>(page)] || pointedTo[static_cast<size_t>(page)] || !isBtreePage(type))
            continue;
        if (type != InteriorTable && type != LeafTable) {
            // An index left over holds no row of its own.
            markTree(pages, page, marked);
            continue;
        }
        UnnamedTree tree{page, -1, {}};
        std::vector<std::int64_t> leaves;
        markTree(pages, page, marked, &leaves);
        for (const std::int64_t leaf : leaves)
            pages.leafRecords(leaf, false, tree.records, {}, CutRecords::Drop);
        // An empty table holds no row to lose.
        if (tree.records.empty())
            continue;
        const auto fitting = [&](const RecordShape &shape, bool older) {
            return std::ranges::all_of(tree.records,
                                       [&](const TableRecord &record) { return shape.fits(record, older); });
        };
        for (size_t shape = 0; shape < shapes.size() && tree.shape < 0; ++shape)
            if (fitting(shapes[shape], false))
                tree.shape = static_cast<int>(shape);
        // Else its records may be rows of a table that gained columns: a tree holds one table's rows, so those older
        // than its last columns are that table's where one row at least has its whole shape.
        // So too where each holds at least the fields of the oldest row of a named table of that shape, or those that
        // the app tells every row of the table holds.
        for (size_t shape = 0; shape < shapes.size() && tree.shape < 0; ++shape)
            if (fitting(withOlderRows(shapes[shape]), true) &&
                (std::ranges::any_of(tree.records,
                                     [&](const TableRecord &record) { return shapes[shape].fits(record); }) ||
                 std::ranges::all_of(tree.records, [&](const TableRecord &record) {
                     return record.values.size() >= fewestOfAnyRow(shapes[shape], namedFewest[shape]);
                 })))
                tree.shape = static_cast<int>(shape);
        // Else they may be rows of a newer version of the table, with a column the file's other tables lack.
        if (tree.shape < 0)
            tree.shape = widerShapeOf(tree.records, shapes);
        onlyTables = onlyTables && tree.shape >= 0;
        if (tree.shape >= 0)
            trees.push_back(std::move(tree));
        else if (unfit)
            unfit->push_back(std::move(tree));
    }
    return trees;
}

TableLayout recordedLayout(const Database &db, const std::string &table)
{
    const RecordedSchema &schema = recordedSchemaOf(db);
    const auto found = schema.tables.find(upper(table));
    if (found == schema.tables.end())
        return {};
    const TableRecord &record = schema.records[found->second];
    const std::string definition = recordText(record, 4);
    const std::int64_t root = record.values[3].kind == Integer ? record.values[3].integer : 0;
    // The columns as SQLite declares them, from the recorded definition alone, made in a private database: only one
    // statement that makes a table is run.
    if (!upper(definition).starts_with("CREATE TABLE"))
        return {};
    sqlite3 *scratch = nullptr;
    TableLayout layout;
    if (sqlite3_open_v2(":memory:", &scratch, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        const char *rest = nullptr;
        if (sqlite3_prepare_v2(scratch, definition.c_str(), static_cast<int>(definition.size()), &statement, &rest) ==
                SQLITE_OK &&
            statement) {
            while (rest && std::isspace(static_cast<unsigned char>(*rest)))
                ++rest;
            if ((!rest || !*rest) && sqlite3_step(statement) == SQLITE_DONE)
                layout = columnLayout(scratch, recordText(record, 1));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(scratch);
    layout.root = root > 1 && root <= db.pageCount() ? root : 0;
    layout.treeRoots = schema.treeRoots;
    return layout;
}

TableLayout definedLayout(const std::vector<std::string> &definitions)
{
    TableLayout layout;
    for (const std::string &definition : definitions) {
        const size_t space = definition.find(' ');
        layout.names.push_back(definition.substr(0, space));
        layout.types.push_back(space == std::string::npos ? "" : definition.substr(space + 1));
        layout.shape.columns.push_back(RecordShape::columnClassOf(layout.types.back()));
        if (upper(layout.types.back()).starts_with("INTEGER PRIMARY KEY"))
            layout.shape.rowidColumn = static_cast<int>(layout.names.size() - 1);
    }
    // Where the schema is lost, so is what the store lists; each of its tables still holds entities of its own.
    if (keepsEntities(layout.names))
        layout.shape.entityColumn = 1;
    return layout;
}

std::vector<KeyRange> lyingKeys(const Database &db, std::int64_t root, std::vector<KeyRange> *lostKeys,
                                std::vector<std::int64_t> *strayLeaves, std::vector<KeyRange> *leftTree,
                                const ShapeOfTable *shapeOf, const std::vector<char> *sharedPages)
{
    const PageReader pages(db);
    if (sharedPages && sharedPages->size() != static_cast<size_t>(pages.pageCount()) + 1)
        sharedPages = nullptr;
    return pages.readable() ? pages.lyingKeys(root, lostKeys, strayLeaves, leftTree, shapeOf, sharedPages)
                            : std::vector<KeyRange>{};
}

std::vector<char> pagesOfManyTrees(const Database &db, const std::vector<std::int64_t> &roots)
{
    const PageReader pages(db);
    return pages.readable() ? pages.pagesOfManyTrees(roots) : std::vector<char>{};
}

std::int64_t leafOfKey(const Database &db, std::int64_t root, std::int64_t key)
{
    const PageReader pages(db);
    return pages.readable() ? pages.leafOfKey(root, key) : 0;
}

std::unordered_set<std::int64_t> twinLeaves(const Database &db)
{
    std::unordered_set<std::int64_t> twins;
    const PageReader pages(db);
    if (!pages.readable())
        return twins;
    std::vector<char> freed(static_cast<size_t>(pages.pageCount()) + 1, 0);
    markFreelist(db, pages, freed);
    std::vector<std::int64_t> leaves;
    for (std::int64_t page = 2; page <= pages.pageCount(); ++page)
        if (!freed[static_cast<size_t>(page)] && pages.typeOf(page) == LeafTable)
            leaves.push_back(page);
    twins = copiedLeaves(db, pages, leaves, freed);
    return twins;
}

bool treeHoldsAny(const Database &db, std::int64_t root, const std::unordered_set<std::int64_t> &pagesGiven)
{
    const PageReader pages(db);
    if (pagesGiven.empty() || !pages.readable())
        return false;
    std::vector<char> marked(static_cast<size_t>(pages.pageCount()) + 1, 0);
    std::vector<std::int64_t> leaves;
    markTree(pages, root, marked, &leaves);
    return std::ranges::any_of(leaves, [&](std::int64_t leaf) { return pagesGiven.contains(leaf); });
}

bool leafBesideAnUnreadPage(const Database &db, std::int64_t root, std::int64_t leaf)
{
    const PageReader pages(db);
    if (!pages.readable())
        return false;
    // The pages below the interior pages that read, in key order: leaves, and pages that read as none.
    std::vector<char> seen(static_cast<size_t>(pages.pageCount()) + 1, 0);
    std::vector<std::int64_t> pending{root};
    std::vector<std::int64_t> children;
    bool previousUnread = false;
    bool found = false;
    while (!pending.empty()) {
        const std::int64_t page = pending.back();
        pending.pop_back();
        bool unread = !pages.inFile(page) || seen[static_cast<size_t>(page)];
        if (!unread) {
            seen[static_cast<size_t>(page)] = 1;
            children.clear();
            bool lied = false;
            if (pages.typeOf(page) == InteriorTable && pages.children(page, children, lied)) {
                pending.insert(pending.end(), children.rbegin(), children.rend());
                continue;
            }
            unread = pages.typeOf(page) != LeafTable;
        }
        if (found)
            return unread;
        if (page == leaf && !unread) {
            if (previousUnread)
                return true;
            found = true;
        }
        previousUnread = unread;
    }
    return false;
}

bool twinsOfTablesAlike(const Database &db, std::int64_t root, const std::unordered_set<std::int64_t> &twins,
                        const std::vector<std::int64_t> &treeRoots,
                        const std::function<std::optional<RecordShape>(std::int64_t)> &shapeOfTree)
{
    const PageReader pages(db);
    if (!pages.readable())
        return false;
    // The tree that holds each leaf, of the file's trees: a page reached from two is no tree's own.
    std::vector<std::int64_t> holder(static_cast<size_t>(pages.pageCount()) + 1, 0);
    std::vector<char> marked(holder.size(), 0);
    std::unordered_set<std::int64_t> whole;
    std::vector<std::int64_t> leaves;
    for (const std::int64_t tree : treeRoots) {
        if (!pages.inFile(tree) || marked[static_cast<size_t>(tree)])
            continue;
        leaves.clear();
        if (markTree(pages, tree, marked, &leaves))
            whole.insert(tree);
        for (const std::int64_t leaf : leaves)
            holder[static_cast<size_t>(leaf)] = tree;
    }
    // The shape of each tree that reads whole, with no page that lies; none for another.
    std::map<std::int64_t, std::optional<RecordShape>> sound;
    const auto shapeOf = [&](std::int64_t tree) -> const std::optional<RecordShape> & {
        auto found = sound.find(tree);
        if (found == sound.end()) {
            std::optional<RecordShape> shape;
            if (whole.contains(tree) && pages.lyingKeys(tree).empty())
                shape = shapeOfTree(tree);
            found = sound.emplace(tree, std::move(shape)).first;
        }
        return found->second;
    };
    const auto holdsAsItsOwn = [&](std::int64_t tree, const std::vector<TableRecord> &records, bool older) {
        const std::optional<RecordShape> &shape = shapeOf(tree);
        return shape &&
               std::ranges::all_of(records, [&](const TableRecord &record) { return shape->fits(record, older); });
    };
    std::vector<TableRecord> records;
    for (const std::int64_t leaf : twins) {
        if (holder[static_cast<size_t>(leaf)] != root)
            continue;
        records.clear();
        if (!pages.leafRecords(leaf, true, records))
            return false;
        // Each page of the same bytes lies in a tree that holds it as its own. Two in one tree give it a key twice, a
        // lie; one in no tree is no whole tree's. Where every such tree has the table's very columns, as a copy of it
        // has, the leaf may hold rows older than their last columns.
        const auto ofLeaf = [&](std::int64_t other) { return pages.bytesOf(other) == pages.bytesOf(leaf); };
        const std::optional<RecordShape> &own = shapeOf(root);
        const bool older = own && std::ranges::all_of(twins, [&](std::int64_t other) {
                               const std::optional<RecordShape> &shape = shapeOf(holder[static_cast<size_t>(other)]);
                               return !ofLeaf(other) || (shape && shape->columns == own->columns &&
                                                         shape->rowidColumn == own->rowidColumn);
                           });
        for (const std::int64_t other : twins)
            if (ofLeaf(other) && !holdsAsItsOwn(holder[static_cast<size_t>(other)], records, older))
                return false;
    }
    return true;
}

std::map<std::int64_t, std::vector<std::int64_t>>
leavesTwinnedAcrossTrees(const Database &db, const std::vector<std::int64_t> &roots,
                         const std::unordered_set<std::int64_t> &twins)
{
    std::map<std::int64_t, std::vector<std::int64_t>> twinned;
    const PageReader pages(db);
    if (twins.empty() || !pages.readable())
        return twinned;
    // The roots whose trees hold a page of each content that the twins have.
    std::map<std::string_view, std::vector<std::pair<std::int64_t, std::int64_t>>> byBytes;
    for (const std::int64_t root : roots) {
        std::vector<char> marked(static_cast<size_t>(pages.pageCount()) + 1, 0);
        std::vector<std::int64_t> leaves;
        markTree(pages, root, marked, &leaves);
        for (const std::int64_t leaf : leaves)
            if (twins.contains(leaf))
                byBytes[pages.bytesOf(leaf)].emplace_back(root, leaf);
    }
    for (const auto &[bytes, holders] : byBytes)
        if (std::ranges::any_of(holders, [&](const auto &holder) { return holder.first != holders.front().first; }))
            for (const auto &[root, leaf] : holders)
                twinned[root].push_back(leaf);
    return twinned;
}

std::map<std::int64_t, std::vector<std::int64_t>> leavesSharedAcrossTrees(const Database &db,
                                                                          const std::vector<std::int64_t> &roots)
{
    std::map<std::int64_t, std::vector<std::int64_t>> sharedOf;
    const PageReader pages(db);
    if (!pages.readable())
        return sharedOf;
    const std::vector<char> shared = pages.pagesOfManyTrees(roots);
    if (shared.empty())
        return sharedOf;
    for (const std::int64_t root : roots) {
        std::vector<char> marked(static_cast<size_t>(pages.pageCount()) + 1, 0);
        std::vector<std::int64_t> leaves;
        markTree(pages, root, marked, &leaves);
        for (const std::int64_t leaf : leaves)
            if (shared[static_cast<size_t>(leaf)] != 0)
                sharedOf[root].push_back(leaf);
    }
    return sharedOf;
}

std::vector<std::pair<std::int64_t, std::vector<TableRecord>>>
leavesInNoTree(const Database &db, const std::vector<std::int64_t> &treeRoots, const RecordShape &shape)
{
    std::vector<std::pair<std::int64_t, std::vector<TableRecord>>> leaves;
    const PageReader pages(db);
    if (!pages.readable() || shape.columns.empty())
        return leaves;
    std::vector<char> marked(static_cast<size_t>(pages.pageCount()) + 1, 0);
    markTree(pages, 1, marked);
    for (const std::int64_t root : treeRoots)
        if (pages.inFile(root))
            markTree(pages, root, marked);
    markFreelist(db, pages, marked);
    forEachLeafOfShape(
        pages, shape, marked, {}, CutRecords::Drop, false,
        [&](std::vector<TableRecord> &found, std::int64_t page) { leaves.emplace_back(page, std::move(found)); });
    return leaves;
}

namespace {

/// A digest of a table leaf's header, its first cell pointer and the first bytes of that cell, as the page's bytes
/// give them from its header on: the same for pages of the same bytes, and seldom for others.
std::uint64_t beginningDigest(std::string_view page)
{
    constexpr size_t pointerEnd = 10;
    constexpr size_t cellBytes = 24;
    std::uint64_t digest = 14695981039346656037ULL;
    const auto mix = [&digest](std::string_view bytes) {
        for (const char byte : bytes)
            digest = (digest ^ static_cast<std::uint8_t>(byte)) * 1099511628211ULL;
    };
    if (page.size() < pointerEnd)
        return digest;
    mix(page.substr(0, pointerEnd));
    const size_t cell =
        static_cast<size_t>(static_cast<std::uint8_t>(page[8])) << 8 | static_cast<std::uint8_t>(page[9]);
    if (cell < page.size())
        mix(page.substr(cell, cellBytes));
    return digest;
}

} // namespace

std::vector<std::map<std::int64_t, std::vector<std::int64_t>>>
leavesTwinnedAcrossFiles(const std::vector<FileTrees> &files)
{
    std::vector<std::map<std::int64_t, std::vector<std::int64_t>>> twinned(files.size());
    struct Leaf {
        std::uint64_t digest = 0;
        size_t file = 0;
        std::int64_t root = 0;
        std::int64_t page = 0;
    };
    std::vector<PageReader> readers;
    readers.reserve(files.size());
    std::vector<Leaf> leaves;
    for (size_t file = 0; file < files.size(); ++file) {
        const PageReader &pages = readers.emplace_back(*files[file].pages);
        if (!pages.readable())
            continue;
        std::vector<char> marked(static_cast<size_t>(pages.pageCount()) + 1, 0);
        std::vector<std::int64_t> found;
        for (const std::int64_t root : files[file].roots) {
            found.clear();
            markTree(pages, root, marked, &found);
            for (const std::int64_t leaf : found)
                // Empty leaves, such as the roots of empty tables, are alike without being copies.
                if (pages.typeOf(leaf) == LeafTable && pages.holdsCells(leaf))
                    leaves.push_back({beginningDigest(pages.bytesOf(leaf)), file, root, leaf});
        }
    }
    // Pages are compared only where their headers and first cells begin alike; pages that differ differ early.
    std::sort(leaves.begin(), leaves.end(), [](const Leaf &a, const Leaf &b) {
        return std::tie(a.digest, a.file, a.page) < std::tie(b.digest, b.file, b.page);
    });
    for (size_t first = 0, end = 0; first < leaves.size(); first = end) {
        for (end = first + 1; end < leaves.size() && leaves[end].digest == leaves[first].digest; ++end)
            ;
        if (leaves[first].file == leaves[end - 1].file)
            continue;
        for (size_t a = first; a < end; ++a) {
            const std::string_view bytes = readers[leaves[a].file].bytesOf(leaves[a].page);
            if (std::any_of(leaves.begin() + static_cast<std::ptrdiff_t>(first),
                            leaves.begin() + static_cast<std::ptrdiff_t>(end), [&](const Leaf &b) {
                                return b.file != leaves[a].file && readers[b.file].bytesOf(b.page) == bytes;
                            }))
                twinned[leaves[a].file][leaves[a].root].push_back(leaves[a].page);
        }
    }
    return twinned;
}

namespace {

/// Whether the table tree at `root` leads to a leaf, or a page above the leaves, none of whose keys lie in the stretch
/// that the page above gives it, as another table's tree does that a lying pointer leads to: the page it once led to
/// is out of the tree.
bool leadsToAStrayLeaf(const PageReader &pages, std::int64_t root, const std::vector<std::int64_t> &treeRoots)
{
    std::vector<KeyRange> lost;
    std::vector<std::int64_t> strays;
    std::vector<KeyRange> leftTree;
    const std::vector<char> shared = pages.pagesOfManyTrees(treeRoots);
    (void)pages.lyingKeys(root, &lost, &strays, &leftTree, nullptr, shared.empty() ? nullptr : &shared);
    return !strays.empty() || !leftTree.empty();
}

/// The rowids of the records given, by the page of each (`pageOf`), every page of `pages` listed, those of no record
/// with none.
std::map<std::int64_t, std::vector<std::int64_t>> rowidsByLeaf(const std::vector<TableRecord> &records,
                                                               const std::vector<std::int64_t> &pageOf,
                                                               const std::unordered_set<std::int64_t> &pages)
{
    std::map<std::int64_t, std::vector<std::int64_t>> byLeaf;
    for (const std::int64_t page : pages)
        byLeaf[page];
    for (size_t at = 0; at < records.size(); ++at)
        byLeaf[pageOf[at]].push_back(records[at].rowid);
    return byLeaf;
}

/// The leaves of `left` (by page) that hold the very bytes of another leaf off the freelist: of another leaf left, or
/// of one that a tree of `marked` still reaches, whose own it is.
std::unordered_set<std::int64_t> copiesAmongTheLeavesLeft(const Database &db, const PageReader &pages,
                                                          const std::map<std::int64_t, std::vector<std::int64_t>> &left,
                                                          const std::vector<char> &marked)
{
    std::vector<std::int64_t> leaves;
    for (const auto &[leaf, rowids] : left)
        leaves.push_back(leaf);
    std::vector<char> freed(marked.size(), 0);
    markFreelist(db, pages, freed);
    return copiedLeaves(db, pages, leaves, freed);
}

/// The leaves left in no tree that reads (`left`, by page, each with its rowids), but those of `skipped`, each under
/// its topmost page among the pages above the leaves that no tree reaches (`marked` gives those that one does): how
/// many levels that page lies above the leaves (1 for the leaf) and the stretch of their keys. None where a page has
/// two parents, or the leaves below one page lie unequally deep: where they stood is then unknown.
struct LeftGroup {
    int levels = 1;
    std::vector<std::int64_t> leaves;
    KeyRange keys{INT64_MAX, INT64_MIN};
    int tree = -1;
};
std::optional<std::map<std::int64_t, LeftGroup>>
groupsOfTheLeavesLeft(const PageReader &pages, const std::map<std::int64_t, std::vector<std::int64_t>> &left,
                      const std::vector<char> &marked, const std::unordered_set<std::int64_t> &skipped)
{
    // The one parent of each page among the pages above the leaves that no tree reaches; -1 for two.
    std::unordered_map<std::int64_t, std::int64_t> parentOf;
    std::vector<std::int64_t> children;
    for (std::int64_t page = 2; page <= pages.pageCount(); ++page) {
        bool lied = false;
        children.clear();
        if (marked[static_cast<size_t>(page)] || pages.typeOf(page) != InteriorTable ||
            !pages.children(page, children, lied) || lied)
            continue;
        for (const std::int64_t child : children)
            if (const auto [at, added] = parentOf.emplace(child, page); !added)
                at->second = -1;
    }
    constexpr int deepestTree = 64;
    std::map<std::int64_t, LeftGroup> groups;
    for (const auto &[leaf, rowids] : left) {
        if (skipped.contains(leaf))
            continue;
        std::int64_t top = leaf;
        int levels = 1;
        for (auto parent = parentOf.find(top); parent != parentOf.end(); parent = parentOf.find(top)) {
            if (parent->second < 0 || ++levels > deepestTree)
                return std::nullopt;
            top = parent->second;
        }
        LeftGroup &group = groups[top];
        if (!group.leaves.empty() && group.levels != levels)
            return std::nullopt;
        group.levels = levels;
        group.leaves.push_back(leaf);
        for (const std::int64_t rowid : rowids)
            group.keys = {std::min(group.keys.lowest, rowid), std::max(group.keys.highest, rowid)};
    }
    return groups;
}

/// Whether the tree at `root` is a table's of another shape: the leaves it reaches hold rows, none of which fits the
/// shape even as a row older than its last columns, nor by its first fields alone. A tree holds one table's rows, so
/// that no leaf of the shape stood where one of its pages did; but a table whose first columns are the shape's may
/// hold rows written before its others were added, which are of the shape.
bool treeOfAnotherShape(const PageReader &pages, std::int64_t root, const RecordShape &shape)
{
    const auto fitsByItsFirstFields = [&](const TableRecord &record) {
        if (record.values.size() <= shape.columns.size())
            return shape.fits(record, true);
        TableRecord first = record;
        first.values.resize(shape.columns.size());
        return shape.fits(first, true);
    };
    std::vector<char> marked(static_cast<size_t>(pages.pageCount()) + 1, 0);
    std::vector<std::int64_t> leaves;
    markTree(pages, root, marked, &leaves);
    bool holdsRows = false;
    std::vector<TableRecord> found;
    for (const std::int64_t leaf : leaves) {
        found.clear();
        pages.leafRecords(leaf, true, found, {}, CutRecords::Keep);
        if (std::ranges::any_of(found, fitsByItsFirstFields))
            return false;
        holdsRows = holdsRows || !found.empty();
    }
    return holdsRows;
}

/// The trees of a file, the one being read first, each whose root reads with the pointers of its tree that lead to
/// no b-tree page, and the one whose root is lost. The lost pages of a tree of another shape held none of the
/// shape's leaves.
struct TreesWithLostPages {
    std::vector<std::int64_t> trees;
    std::vector<std::vector<PageReader::LostPointer>> pointers;
    std::optional<size_t> lostRoot;
    /// Two or more roots are lost: whose leaves those not below a lost pointer are, nothing tells.
    bool rootsLost = false;

    TreesWithLostPages(const PageReader &pages, std::int64_t root, const std::vector<std::int64_t> &treeRoots,
                       const RecordShape &shape)
        : trees{root}
    {
        std::ranges::copy_if(treeRoots, std::back_inserter(trees), [&](std::int64_t other) { return other != root; });
        pointers.resize(trees.size());
        for (size_t tree = 0; tree < trees.size(); ++tree) {
            const std::uint8_t type = pages.typeOf(trees[tree]);
            if (type == InteriorTable && (tree == 0 || !treeOfAnotherShape(pages, trees[tree], shape)))
                pointers[tree] = pages.lostPointers(trees[tree]);
            else if (!isBtreePage(type)) {
                rootsLost = rootsLost || lostRoot;
                lostRoot = tree;
            }
        }
    }

    /// The tree below one of whose lost pointers the group lies as that pointer's page's own would: the page it led
    /// to lay as many levels above the leaves as the group's topmost page lies, and the group's keys lie in the stretch
    /// the pointer covered. -1 for none, `fitsTwoLostPointers` for two or more trees.
    static constexpr int fitsNoLostPointer = -1;
    static constexpr int fitsTwoLostPointers = -2;
    [[nodiscard]] int treeWhoseLostPageItFits(const LeftGroup &group) const
    {
        int fitted = fitsNoLostPointer;
        for (size_t tree = 0; tree < trees.size(); ++tree)
            if (std::ranges::any_of(pointers[tree], [&](const PageReader::LostPointer &pointer) {
                    return pointer.levelsBelow == group.levels && group.keys.lowest >= pointer.stretch.lowest &&
                           group.keys.highest <= pointer.stretch.highest;
                })) {
                if (fitted >= 0)
                    return fitsTwoLostPointers;
                fitted = static_cast<int>(tree);
            }
        return fitted;
    }

    /// Gives each group the tree whose lost page it fits. The levels at which, with a root lost, groups below lost
    /// pointers and groups below none both lie: the latter would be the lost root's, whose leaves all lie as deep, and
    /// whose any group at such a level is, where it lies does not tell.
    std::set<int> fitEach(std::map<std::int64_t, LeftGroup> &groups) const
    {
        std::set<int> claimedLevels;
        std::set<int> unclaimedLevels;
        for (auto &[top, group] : groups) {
            group.tree = treeWhoseLostPageItFits(group);
            (group.tree == fitsNoLostPointer ? unclaimedLevels : claimedLevels).insert(group.levels);
        }
        std::set<int> doubtful;
        if (lostRoot)
            std::ranges::set_intersection(claimedLevels, unclaimedLevels, std::inserter(doubtful, doubtful.end()));
        return doubtful;
    }
};

/// Where the trees of two or more tables of one shape are lost, the leaves left in no tree that reads (`left`, by
/// page, each with its rowids) are settled by where they lie: a leaf, with the pages above it that no tree reaches
/// (`marked` gives those that one does), stands below a lost pointer of a tree whose root reads where the page that
/// pointer led to lay as many levels above the leaves as the leaf's own topmost page lies, and its keys lie in the
/// stretch the pointer covered; the rest are of the one tree whose root is lost, all as high, none as high as those of
/// another tree. A leaf left that holds the very bytes of another page is taken by neither tree: where both lie as a
/// tree's own would, nothing tells which is the copy; so too a leaf that fits below lost pointers of two trees. The
/// leaves of the tree at `root`; none where that does not settle each other leaf, or gives one tree's rowid twice.
std::optional<std::unordered_set<std::int64_t>>
leavesOfTheTreeByWhereTheyLie(const Database &db, const PageReader &pages, std::int64_t root, const RecordShape &shape,
                              const std::vector<std::int64_t> &treeRoots,
                              const std::map<std::int64_t, std::vector<std::int64_t>> &left,
                              const std::vector<char> &marked)
{
    auto groups = groupsOfTheLeavesLeft(pages, left, marked, copiesAmongTheLeavesLeft(db, pages, left, marked));
    const TreesWithLostPages trees(pages, root, treeRoots, shape);
    if (!groups || !trees.lostRoot || trees.rootsLost || !trees.fitEach(*groups).empty())
        return std::nullopt;
    // The tree whose root is lost: its leaves all lie as deep.
    std::optional<int> lostRootLevels;
    std::map<int, std::unordered_set<std::int64_t>> rowidsOf;
    std::unordered_set<std::int64_t> own;
    for (auto &[top, group] : *groups) {
        if (group.tree == TreesWithLostPages::fitsTwoLostPointers)
            continue;
        if (group.tree == TreesWithLostPages::fitsNoLostPointer) {
            if (lostRootLevels.value_or(group.levels) != group.levels)
                return std::nullopt;
            lostRootLevels = group.levels;
            group.tree = static_cast<int>(*trees.lostRoot);
        }
        for (const std::int64_t leaf : group.leaves)
            for (const std::int64_t rowid : left.at(leaf))
                if (!rowidsOf[group.tree].insert(rowid).second)
                    return std::nullopt;
        if (group.tree == 0)
            own.insert(group.leaves.begin(), group.leaves.end());
    }
    if (!lostRootLevels)
        return std::nullopt;
    return own;
}

/// Where the tree at `root` and another of its file's trees are not whole, of the leaves left in no tree that reads
/// (`left`, by page, each with its rowids), whose rowids no two share, those that may be its own: all but a leaf that
/// lies as the leaves below another tree's lost pointer would and not as those below one of its own, or as those below
/// lost pointers of two trees, or where the lost root's would, whose it is nothing telling; and, where its root reads
/// and its tree lost nothing but the pages that its lost pointers led to, all but a leaf that lies below none of them:
/// its other rows are on the leaves it reaches. All of them where the places of the leaves left are unknown.
std::unordered_set<std::int64_t> leavesNoOtherTreeClaims(const PageReader &pages, std::int64_t root,
                                                         const RecordShape &shape,
                                                         const std::vector<std::int64_t> &treeRoots,
                                                         const std::map<std::int64_t, std::vector<std::int64_t>> &left,
                                                         const std::vector<char> &marked, bool lostOnlyItsLostPages)
{
    std::unordered_set<std::int64_t> own;
    for (const auto &[leaf, rowids] : left)
        own.insert(leaf);
    auto groups = groupsOfTheLeavesLeft(pages, left, marked, {});
    if (!groups)
        return own;
    const TreesWithLostPages trees(pages, root, treeRoots, shape);
    const std::set<int> doubtful = trees.fitEach(*groups);
    // A leaf below no lost pointer is the lost root's, its own where its root is lost; none of its where its root
    // reads and it lost nothing but the pages its lost pointers led to.
    const bool unfitMayBeOwn = trees.lostRoot == size_t{0} || !lostOnlyItsLostPages || trees.pointers.front().empty();
    for (const auto &[top, group] : *groups)
        if (doubtful.contains(group.levels) ||
            (group.tree == TreesWithLostPages::fitsNoLostPointer ? !unfitMayBeOwn : group.tree != 0))
            for (const std::int64_t leaf : group.leaves)
                own.erase(leaf);
    return own;
}

} // namespace

std::vector<TableRecord> tableRecords(const Database &db, const TableLayout &layout, bool &complete,
                                      const KeyRange &keys, CutRecords cut, bool *endMayBeLost,
                                      std::vector<std::int64_t> *untaken, bool *pageMayBeLost, bool *startMayBeLost)
{
    return tableRecords(db, layout.root, layout.shape,
                        layout.treeRoots ? *layout.treeRoots : std::vector<std::int64_t>{}, complete, keys, cut,
                        endMayBeLost, untaken, pageMayBeLost, startMayBeLost);
}

std::vector<TableRecord> tableRecords(const Database &db, std::int64_t root, const RecordShape &shape,
                                      const std::vector<std::int64_t> &treeRoots, bool &complete, const KeyRange &keys,
                                      CutRecords cut, bool *endMayBeLost, std::vector<std::int64_t> *untaken,
                                      bool *pageMayBeLost, bool *startMayBeLost)
{
    if (endMayBeLost)
        *endMayBeLost = false;
    if (pageMayBeLost)
        *pageMayBeLost = true;
    if (startMayBeLost)
        *startMayBeLost = false;
    if (untaken)
        untaken->clear();
    std::vector<TableRecord> records;
    const PageReader pages(db);
    complete = false;
    if (!pages.readable())
        return records;
    std::vector<char> marked(static_cast<size_t>(pages.pageCount()) + 1, 0);
    std::vector<std::int64_t> leaves;
    complete = root > 0 && markTree(pages, root, marked, &leaves) && !leadsToAStrayLeaf(pages, root, treeRoots);
    // A tree that does not read whole may lead through a lying pointer into another tree that does: the leaves that
    // tree holds are its own.
    if (!complete && !leaves.empty())
        for (const std::int64_t other : treeRoots) {
            std::vector<char> otherMarked(marked.size(), 0);
            std::vector<std::int64_t> otherLeaves;
            if (other == root || !markTree(pages, other, otherMarked, &otherLeaves))
                continue;
            std::erase_if(leaves, [&](std::int64_t leaf) { return otherMarked[static_cast<size_t>(leaf)] != 0; });
        }
    std::vector<char> taken = marked;
    markFreelist(db, pages, taken);
    const std::unordered_set<std::int64_t> copied = copiedLeaves(db, pages, leaves, taken);
    std::vector<TableRecord> found;
    // Whether every leaf the tree reaches gave its rows, none of them lying or another table's.
    bool leavesReadWhole = copied.empty();
    for (const std::int64_t leaf : leaves) {
        found.clear();
        if (!pages.leafRecords(leaf, false, found, keys, cut)) {
            complete = false;
            leavesReadWhole = false;
        }
        // Of a leaf that is a copy of another, only rows of the table's shape are the table's; those older than its
        // last columns too where the copies lie in a tree of a table alike.
        // Its rows are none of the table's. That alone does not leave the tree incomplete: another tree's leaf that a
        // pointer leads to does, and so the leaf that pointer once led to is looked for among the file's pages.
        if (ruledOut(found, shape)) {
            leavesReadWhole = false;
            continue;
        }
        if (copied.contains(leaf) && !shape.columns.empty() &&
            !std::all_of(found.begin(), found.end(), [&](const TableRecord &record) { return shape.fits(record); }) &&
            !(std::all_of(found.begin(), found.end(),
                          [&](const TableRecord &record) { return shape.fits(record, true); }) &&
              copiedFromATableAlike(pages, leaf, shape, treeRoots)))
            continue;
        std::move(found.begin(), found.end(), std::back_inserter(records));
    }
    // The leaves that a copied page hid lie in no tree: they are found by their records' shape, rows older than the
    // table's last columns among them. The other trees' leaves are marked, so that no other table's rows are taken.
    if (pageMayBeLost)
        *pageMayBeLost = !complete;
    if ((complete && copied.empty()) || shape.columns.empty())
        return records;

    std::unordered_set<std::int64_t> rowids;
    for (const TableRecord &record : records)
        rowids.insert(record.rowid);
    // Records shorter than the shape are older rows only where no other table's leaves can be among those left: where
    // every other tree reads whole. Else a table of fewer columns whose tree is lost too would give its rows.
    bool othersWhole = !treeRoots.empty();
    for (const std::int64_t other : treeRoots) {
        if (other == root)
            continue;
        if (!pages.inFile(other))
            othersWhole = false;
        else if (!marked[static_cast<size_t>(other)])
            othersWhole = markTree(pages, other, marked) && othersWhole;
    }
    markFreelist(db, pages, marked);
    markTreesHoldingKeysOf(pages, leaves, copied, marked);
    std::int64_t newestLeaf = leaves.empty() ? 0 : *std::max_element(leaves.begin(), leaves.end());
    // The leaves left that fit the shape, each once, and whether two of them give one rowid.
    std::vector<TableRecord> left;
    std::unordered_set<std::int64_t> leftRowids;
    std::unordered_set<std::int64_t> leftPages;
    std::vector<std::int64_t> pageOfLeft;
    bool repeated = false;
    const auto take = [&](std::vector<TableRecord> &found, std::int64_t page) {
        if (!leftPages.insert(page).second)
            return;
        newestLeaf = std::max(newestLeaf, page);
        for (TableRecord &record : found)
            if (record.rowid >= keys.lowest && record.rowid <= keys.highest) {
                repeated = !leftRowids.insert(record.rowid).second || repeated;
                left.push_back(std::move(record));
                pageOfLeft.push_back(page);
            }
    };
    // Else they are older rows within a tree of its own that also holds rows of the whole shape: a tree is one table's.
    // So too for a shape that no record gives, whatever the named trees: the trees of the records lost with the
    // table's may hold rows that fit its first columns.
    const RecordShape kept = withTheKindsItsRowsKeep(pages, shape, leaves, copied);
    if (!othersWhole || shape.fewestFields == 0) {
        const RecordShape older = withOlderRows(kept);
        if (older.fewestFields < older.columns.size())
            forEachLeafOfShape(pages, older, outsideTreesOfShape(pages, older, marked), keys, cut, true, take);
    }
    forEachLeafOfShape(pages, kept, marked, keys, cut, othersWhole, take);
    if (shape.otherShapes && shape.rowidColumn >= 0) {
        leftPages.insert(leaves.begin(), leaves.end());
        for (const std::int64_t leaf : widerRowsOfShape(pages, shape, marked, leftPages)) {
            found.clear();
            pages.leafRecords(leaf, false, found, {}, cut);
            take(found, leaf);
        }
    }
    // A rowid that two of the leaves left give comes from two tables of this shape whose trees are lost where another
    // tree of the file did not read whole: which leaf is whose, nothing tells, and another table's rows are none of
    // this one's. None of them is taken.
    if (treeRoots.empty() || othersWhole) {
        for (TableRecord &record : left)
            if (rowids.insert(record.rowid).second)
                records.push_back(std::move(record));
    } else if (!repeated) {
        // Another tree of the file that is not whole may have lost the leaves left: those that lie where the bytes
        // say another tree's stood are its.
        const std::unordered_set<std::int64_t> own =
            leavesNoOtherTreeClaims(pages, root, shape, treeRoots, rowidsByLeaf(left, pageOfLeft, leftPages), marked,
                                    leavesReadWhole && root > 0 && !leadsToAStrayLeaf(pages, root, treeRoots));
        for (size_t at = 0; at < left.size(); ++at)
            if (own.contains(pageOfLeft[at]) && rowids.insert(left[at].rowid).second)
                records.push_back(std::move(left[at]));
    } else if (const auto own = leavesOfTheTreeByWhereTheyLie(db, pages, root, shape, treeRoots,
                                                              rowidsByLeaf(left, pageOfLeft, leftPages), marked)) {
        // Where the leaves' places settle whose each is, the tree's own are taken.
        for (size_t at = 0; at < left.size(); ++at)
            if (own->contains(pageOfLeft[at]) && rowids.insert(left[at].rowid).second)
                records.push_back(std::move(left[at]));
    } else if (untaken) {
        untaken->assign(leftPages.begin(), leftPages.end());
        std::ranges::sort(*untaken);
    }
    if (endMayBeLost && !complete)
        *endMayBeLost = lostPagePast(pages, marked, newestLeaf);
    if (pageMayBeLost)
        *pageMayBeLost = !complete && lostPagePast(pages, marked, 1);
    if (startMayBeLost && !complete)
        *startMayBeLost = firstLeafMayBeLost(pages, marked, root, leaves, leftPages);
    return records;
}

std::vector<std::vector<TableRecord>> leavesOfShape(const Database &db, const RecordShape &shape)
{
    std::vector<std::vector<TableRecord>> leaves;
    const PageReader pages(db);
    if (!pages.readable() || shape.columns.empty())
        return leaves;
    // The schema's own leaves and the trees that its records name hold rows of their own, whatever their shape.
    std::vector<char> marked(static_cast<size_t>(pages.pageCount()) + 1, 0);
    markNamedPages(db, pages, marked);
    forEachLeafOfShape(pages, shape, marked, {}, CutRecords::Drop, false,
                       [&](std::vector<TableRecord> &found, std::int64_t) { leaves.push_back(std::move(found)); });
    return leaves;
}

std::vector<TableRecord> recordsOfShape(const Database &db, const RecordShape &shape)
{
    std::vector<TableRecord> records;
    for (std::vector<TableRecord> &leaf : leavesOfShape(db, shape))
        std::ranges::move(leaf, std::back_inserter(records));
    return records;
}

} // namespace SqliteRecovery
