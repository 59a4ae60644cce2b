#pragma once

// A SQLite file as the carver sees it: its bytes, mapped read-only, and the byte ranges no live structure uses.

#include "platform/shrink_guard.h"

#include <QFile>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace SqliteRecovery {

struct RecordedSchema;
struct TableLeafDigests;

/// A run of bytes of the file, from `begin` up to but excluding `end`.
struct ByteRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;

    [[nodiscard]] std::int64_t size() const { return end - begin; }
    bool operator==(const ByteRange &) const = default;
};

/// The text encodings of the file header, as the format numbers them.
enum TextEncoding : std::uint32_t {
    Utf8 = 1,
    Utf16LittleEndian = 2,
    Utf16BigEndian = 3,
};

/// A variable-length number of the record format, and how many bytes it took.
struct Varint {
    std::uint64_t value = 0;
    std::int64_t length = 0;
};

/// One SQLite file, mapped for reading, with the unused byte ranges in which deleted records may survive: freelist
/// pages, free blocks and gaps of b-tree pages, the tail of a live record's last overflow page, and b-tree pages that
/// do not read as such. Every number taken from the file is checked against the file before it is followed.
class Database
{
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    /// Maps the file and finds its unused ranges. False, logged, when it is no SQLite file or has no unused byte.
    bool load(const std::string &path);
    /// Maps the file and reads its header. False, logged, when it cannot be read or is no SQLite file.
    bool readWholeSqliteFile(const std::string &path);

    [[nodiscard]] const std::string &path() const { return m_path; }
    [[nodiscard]] std::int64_t fileSize() const { return m_fileSize; }
    /// Whether the file was cut short after it was mapped and a page past its new end was read, as zeros.
    [[nodiscard]] bool cutWhileRead() const { return m_shrinkGuard.cut(); }
    /// The file's bytes; valid while this object lives.
    [[nodiscard]] const std::uint8_t *image() const { return m_image; }
    [[nodiscard]] std::int64_t pageSize() const { return m_pageSize; }
    /// Whether the page size is the pages' own in place of a different one that the header names.
    [[nodiscard]] bool pageSizeMended() const { return m_pageSizeMended; }
    /// The bytes of each page that cells may fill: the page size less the reserved bytes at its end.
    [[nodiscard]] std::int64_t usableSize() const { return m_usableSize; }
    /// Whether the reserved bytes are the pages' own in place of more that the header names, where cells lie.
    [[nodiscard]] bool reservedMended() const { return m_reservedMended; }
    /// The text encoding of the file's records, 1 to 3 as the format numbers them: UTF-16 only where the header names
    /// it and the schema's own texts are not written in UTF-8, in which every store is written.
    [[nodiscard]] TextEncoding textEncoding() const { return m_textEncoding; }
    /// Whether the header names UTF-16 for a file whose schema is written in UTF-8.
    [[nodiscard]] bool textEncodingMended() const { return m_textEncodingMended; }
    /// The pages that lie wholly in the file, at most as many as the header names unless its pages lead past them.
    [[nodiscard]] std::int64_t pageCount() const { return m_pageCount; }
    /// Whether page 1 holds, behind the file header, the start of a table's b-tree page: the schema's root.
    [[nodiscard]] bool schemaPageReads() const;

    /// Whether page 1 counts no cell while its cell area still holds some: content below the end of a leaf, or an
    /// interior page's right child. An intact schema of no tables has neither.
    [[nodiscard]] bool schemaPageHidesCells() const;
    /// How many pointers past the cell count of a leaf of the schema, page 1 or a leaf below it, lead one after
    /// another to schema records that no counted pointer of the page leads to: the cells that a count too low lost.
    /// 0 for any other page.
    [[nodiscard]] std::int64_t cellsPastCount(std::int64_t page) const;
    /// Those of every leaf of the schema.
    [[nodiscard]] std::int64_t schemaCellsPastCount() const;
    /// The root pages that the records on the schema's leaves name, each in the file, in the order they are read.
    [[nodiscard]] std::vector<std::int64_t> schemaRoots() const;
    /// Whether an offset within a b-tree page, or the stretch from it up to `end` where given, lies in one of the free
    /// blocks its chain names, read up to the first block that cannot be one.
    [[nodiscard]] bool inFreeBlock(std::int64_t page, std::int64_t offset, std::int64_t end = 0) const;
    /// The first trunk page of the freelist, 0 when it is empty.
    [[nodiscard]] std::int64_t firstFreelistTrunk() const { return m_firstFreelistTrunk; }
    /// In the order they were found: freelist pages first, then b-tree pages in ascending order.
    [[nodiscard]] const std::vector<ByteRange> &unusedRanges() const { return m_unusedRanges; }

    /// The page that holds a file offset, counted from 1.
    [[nodiscard]] std::int64_t pageOf(std::int64_t offset) const { return offset / m_pageSize + 1; }
    /// The file offset at which a page starts.
    [[nodiscard]] std::int64_t pageStart(std::int64_t page) const { return (page - 1) * m_pageSize; }
    /// The b-tree page type byte of a page (after the database header on page 1), or 0 for a page outside the file.
    [[nodiscard]] std::uint8_t pageType(std::int64_t page) const;
    /// Whether a page's type is that of a table's b-tree page, interior or leaf.
    [[nodiscard]] bool isTablePage(std::int64_t page) const;
    /// The big-endian number of `width` bytes at a file offset, or 0 when it does not lie wholly in the file.
    [[nodiscard]] std::uint32_t bigEndianAt(std::int64_t offset, int width) const;
    /// The varint at a file offset: at most nine bytes of seven bits each (a ninth byte gives seven bits like the
    /// others), never read past the end of the file.
    [[nodiscard]] Varint varintAt(std::int64_t offset) const;

    /// The overflow pages that the cells of a tree's page send their records on to, a table leaf's rows or an index
    /// page's keys, chain after chain, each followed while it stays in the file and meets no page twice.
    [[nodiscard]] std::vector<std::int64_t> overflowPagesOf(std::int64_t treePage) const;

    /// The records of the file's schema as the page parser reads them, read at the first call and kept while the file
    /// is mapped, for the many tables of one file: `read` reads them.
    [[nodiscard]] const RecordedSchema &
    recordedSchema(const std::function<std::shared_ptr<const RecordedSchema>(const Database &)> &read) const;
    /// The digests of the file's table leaves that hold cells, made at the first call and kept while the file is
    /// mapped, for the many tables of one file whose leaves are each looked for among all of them: `make` makes them.
    [[nodiscard]] const TableLeafDigests &
    tableLeafDigests(const std::function<std::shared_ptr<const TableLeafDigests>(const Database &)> &make) const;

private:
    bool mapFile(const std::string &path);
    bool readHeader();
    /// The page size under which the file's pages look like b-tree pages, 0 when none does.
    [[nodiscard]] std::int64_t pageSizeByShape() const;
    [[nodiscard]] bool beginsAsBtreePage(std::int64_t offset, std::int64_t size) const;
    /// Whether, with pages of `size` bytes, page 1 holds the schema's b-tree page, its cells within it, and each root
    /// that its records name, or each child that it points to, is a b-tree page of its kind in the file, and no
    /// interior page of the file leads past its end.
    [[nodiscard]] bool schemaHoldsAt(std::int64_t size) const;
    /// The bytes at the end of each page that no cell of the file reaches, as few as the fullest page leaves; -1 when
    /// no cell tells.
    [[nodiscard]] std::int64_t reservedByPages() const;
    /// Whether an interior page within the page count, or a record of the schema on page 1, leads to a page of the file
    /// past it.
    [[nodiscard]] bool childPastLastPage() const;
    /// Whether a record of the schema on page 1, or on the last page it leads to, has a type that reads as UTF-8.
    [[nodiscard]] bool schemaTextIsUtf8() const;
    /// The leaves of the schema's tree: page 1, or the leaves that an interior page 1 leads to, at any depth.
    [[nodiscard]] std::vector<std::int64_t> findSchemaLeaves() const;
    /// Whether the cell at a file offset holds a schema record whose type reads in the file's text encoding.
    [[nodiscard]] bool isSchemaRecordAt(std::int64_t cell) const;
    /// The root page that the schema record of the cell at a file offset names, 0 when it names none.
    [[nodiscard]] std::int64_t schemaRootPage(std::int64_t cell) const;
    void findUnusedRanges();
    /// One trunk page of the freelist, with the leaf pages it lists that lie in the file and are on no other list.
    struct FreelistTrunk {
        std::int64_t page = 0;
        std::int64_t nextTrunk = 0;
        std::int64_t leafCount = 0;
        std::vector<std::int64_t> leafPages;
    };

    /// Follows the freelist's chain of trunks, and marks each page it takes.
    void collectFreelistPages(std::vector<FreelistTrunk> &trunks, std::vector<bool> &onFreelist) const;
    [[nodiscard]] bool isValidBtreePage(std::int64_t page) const;
    /// Marks the bytes of a b-tree page that live structures use: its headers, cell pointers and cells.
    void markCells(std::int64_t page, std::vector<std::uint8_t> &byteMap);
    /// `markCells` for a leaf table page, whose cells may send the rest of their record to overflow pages.
    void markTableLeafCells(std::int64_t page, std::vector<std::uint8_t> &byteMap) { markCells(page, byteMap); }
    [[nodiscard]] std::int64_t cellExtent(std::uint8_t type, std::int64_t cellOffset);
    [[nodiscard]] std::int64_t localPayloadBytes(std::uint8_t type, std::uint64_t payload) const;
    void addOverflowTail(std::int64_t firstOverflowPage, std::int64_t overflowBytes);
    /// The number of overflow pages that a record's bytes past its cell fill.
    [[nodiscard]] std::int64_t overflowPagesFilledBy(std::uint64_t overflowBytes) const;
    void addUnusedRanges(std::int64_t pageOffset, const std::vector<std::uint8_t> &byteMap);
    void addRange(std::int64_t begin, std::int64_t end);

    std::string m_path;
    std::unique_ptr<QFile> m_file;
    /// The file's bytes where it is read, not mapped.
    std::string m_bytes;
    // After the file, so that it is released before the file's mapping goes.
    ShrinkGuard m_shrinkGuard;
    const std::uint8_t *m_image = nullptr;
    std::int64_t m_fileSize = 0;
    std::int64_t m_pageSize = 0;
    std::int64_t m_usableSize = 0;
    bool m_pageSizeMended = false;
    bool m_reservedMended = false;
    TextEncoding m_textEncoding = Utf8;
    bool m_textEncodingMended = false;
    std::vector<std::int64_t> m_schemaLeaves;
    std::int64_t m_pageCount = 0;
    std::int64_t m_firstFreelistTrunk = 0;
    std::vector<bool> m_overflowClaimed;
    std::vector<ByteRange> m_unusedRanges;
    mutable std::mutex m_schemaLock;
    mutable std::shared_ptr<const RecordedSchema> m_schema;
    // Apart from the schema's lock: the schema is read through the tables' pages, which look for copied leaves.
    mutable std::mutex m_leafDigestsLock;
    mutable std::shared_ptr<const TableLeafDigests> m_leafDigests;
};

/// A trunk page of the freelist that the walk from the file's header does not reach, with the pages it lists.
struct UnlistedTrunk {
    std::int64_t page = 0;
    std::vector<std::int64_t> leaves;
};

/// The trunks of the freelist, each with its pages, that a walk from the file's header missed: where that walk listed
/// fewer pages than the header counts, or ended at a page that is no trunk, the head lies, and the real trunks are
/// still in the file, reached by no pointer. `listed` is how many pages the walk listed, its trunks among them, and
/// `endedAt` the page it ended at, 0 where its chain ended. `taken` tells the pages that a tree or the walk holds.
[[nodiscard]] std::vector<UnlistedTrunk> unlistedFreelistTrunks(const Database &db, std::int64_t listed,
                                                                std::int64_t endedAt,
                                                                const std::function<bool(std::int64_t)> &taken);

/// A SQLite file's unused byte ranges, in file order, adjacent ones joined. Empty when it has none or is no database.
[[nodiscard]] std::vector<ByteRange> unusedByteRanges(const std::string &path);

/// SQLite's answer to a count of the connection's schema rows, the count in `rows`: 0 when it fails, or where page 1 is
/// an interior page that counts no cell, of which SQLite reads only the right child.
[[nodiscard]] int countSchemaRows(sqlite3 *connection, std::int64_t &rows);

/// Whether SQLite's answer `code` to a count of the schema's rows leaves the file's tables to be read from their pages:
/// it finds the schema damaged, refuses a damaged file header while page 1 still begins as the schema's page, or counts
/// fewer rows than a page 1 whose cell count alone was damaged holds. `pages` maps the file, only when that is asked,
/// and may give null.
[[nodiscard]] bool schemaLeftToPages(int code, std::int64_t rows, const std::function<const Database *()> &pages);

} // namespace SqliteRecovery
