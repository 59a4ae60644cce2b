#pragma once

// SQLite files for the carver's tests, written by SQLite itself with deleted rows left in place.

#include <cstdint>
#include <string>
#include <vector>

/// Runs statements on a database file, creating it, with deleted content kept in the file.
void execute(const std::string &path, const std::string &sql);

/// Writes a database in the write-ahead mode as a phone's backup leaves one: what `committed` makes lies in the file at
/// `path`, what `pending` adds only in its log beside it, "-wal", which no reader has folded in yet.
void writeWithPendingLog(const std::string &path, const std::string &committed, const std::string &pending);

/// Turns the database at `path` to the write-ahead mode, with what `pending` does, deleted content kept, only in a new
/// log beside it.
void addPendingLog(const std::string &path, const std::string &pending);

/// Overwrites bytes of a file in place.
void patchFile(const std::string &path, std::int64_t offset, const std::string &bytes);

/// A big-endian number of `width` bytes.
[[nodiscard]] std::string bigEndian(std::uint32_t value, int width);

/// The pages of a table or an index of one kind, "leaf", "internal" or "overflow", in the order of the file.
[[nodiscard]] std::vector<std::int64_t> pagesOf(const std::string &path, const std::string &name,
                                                const std::string &kind);

/// Writes a table `o` (id, a, b) of rows 1, 2 and 3 in 512-byte pages, whose row 2 runs over three overflow pages or
/// more, and overwrites the last of them with `fill`, letters or the zeros of a lost page: SQLite reads the row without
/// an error, those bytes in its text.
void writeRowWithDamagedLastOverflowPage(const std::string &path, char fill = '\x5a');

/// Overwrites one page of a database, of the size its header gives, with bytes that are no page.
void wreckPage(const std::string &path, std::int64_t page);

/// Points the child pointer `slot` of an interior table page (its right child for the slot past its cells) at the
/// first child of the interior page it leads to, so that the tree reads without an error with that page and all below
/// it but that child left out. False, with nothing changed, where either page is no interior table page or the slot
/// lies past the right child.
[[nodiscard]] bool pointPastChild(const std::string &path, std::int64_t page, std::int64_t slot);

/// The page that the child pointer `slot` of an interior table page leads to (its right child for the slot past its
/// cells), or 0 where the page is no interior table page or the slot lies past the right child.
[[nodiscard]] std::int64_t childOf(const std::string &path, std::int64_t page, std::int64_t slot);

/// Points the child pointer `slot` of an interior table page at another page; false, with nothing changed, where the
/// page is no interior table page or the slot lies past the right child.
[[nodiscard]] bool pointChildAt(const std::string &path, std::int64_t page, std::int64_t slot, std::int64_t target);

/// Sets the key of the cell `slot` of an interior table page, written in as many bytes as the key it had; false, with
/// nothing changed, where the page is no interior table page, the slot is no cell of it or the key does not fit.
[[nodiscard]] bool setKeyOfCell(const std::string &path, std::int64_t page, std::int64_t slot, std::int64_t key);

/// The number of cells of a page of a database, of the size its header gives.
[[nodiscard]] std::int64_t cellCountOf(const std::string &path, std::int64_t page);
