#include "tests/support/sqlite_files.h"

#include "tests/support/files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <fstream>
#include <optional>

namespace {

constexpr std::streamoff pageSizeOffset = 16;
constexpr std::int64_t largestPageSize = 65536;
constexpr char interiorTablePage = '\x05';

/// A big-endian number of `width` bytes of `bytes` at `at`.
std::int64_t numberAt(const std::string &bytes, std::int64_t at, int width)
{
    std::int64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(at + i)]);
    return value;
}

/// The page size that a database's header gives.
std::int64_t pageSizeOf(const std::string &bytes)
{
    // The header writes the largest size, 65536, as 1.
    const std::int64_t given = numberAt(bytes, pageSizeOffset, 2);
    return given == 1 ? largestPageSize : given;
}

} // namespace

void execute(const std::string &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char *error = nullptr;
    const std::string statements = "PRAGMA secure_delete=OFF; " + sql;
    EXPECT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

namespace {

/// Runs the statements on the database at `written` in the write-ahead mode, deleted content kept, then stores it at
/// `path` with what the log holds still in its log.
void storeWithLog(const std::string &written, const std::string &path, const std::string &statements)
{
    sqlite3 *writer = nullptr;
    ASSERT_EQ(sqlite3_open(written.c_str(), &writer), SQLITE_OK);
    char *error = nullptr;
    EXPECT_EQ(
        sqlite3_exec(
            writer,
            ("PRAGMA secure_delete=OFF; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; " + statements).c_str(),
            nullptr, nullptr, &error),
        SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    // Copied while the writer holds them: its close would fold the log into the file.
    writeFile(path, readFile(written));
    writeFile(path + "-wal", readFile(written + "-wal"));
    sqlite3_close(writer);
}

} // namespace

void writeWithPendingLog(const std::string &path, const std::string &committed, const std::string &pending)
{
    const QTemporaryDir folder;
    storeWithLog(folder.filePath("written.db").toStdString(), path,
                 committed + "; PRAGMA wal_checkpoint(TRUNCATE); " + pending);
}

void addPendingLog(const std::string &path, const std::string &pending)
{
    const QTemporaryDir folder;
    const std::string written = folder.filePath("written.db").toStdString();
    writeFile(written, readFile(path));
    storeWithLog(written, path, pending);
}

void patchFile(const std::string &path, std::int64_t offset, const std::string &bytes)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open()) << path;
    file.seekp(offset);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string bigEndian(std::uint32_t value, int width)
{
    std::string bytes;
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        bytes += static_cast<char>(value >> shift & 0xff);
    return bytes;
}

std::vector<std::int64_t> pagesOf(const std::string &path, const std::string &name, const std::string &kind)
{
    sqlite3 *db = nullptr;
    std::vector<std::int64_t> pages;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = ? ORDER BY pageno", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, kind.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW)
        pages.push_back(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return pages;
}

void writeRowWithDamagedLastOverflowPage(const std::string &path, char fill)
{
    constexpr std::int64_t pageSize = 512;
    execute(path, "PRAGMA page_size=512; CREATE TABLE o (id INTEGER PRIMARY KEY, a TEXT, b TEXT);"
                  "INSERT INTO o VALUES (1, 'one', 'b'), (2, printf('%.1500c', 'a'), 'after'), (3, 'three', 'c')");
    const std::vector<std::int64_t> overflow = pagesOf(path, "o", "overflow");
    ASSERT_GE(overflow.size(), 3u);
    patchFile(path, (overflow.back() - 1) * pageSize, std::string(static_cast<size_t>(pageSize), fill));
}

void wreckPage(const std::string &path, std::int64_t page)
{
    const std::int64_t size = pageSizeOf(readFile(path));
    patchFile(path, (page - 1) * size, std::string(static_cast<size_t>(size), '\xa5'));
}

std::int64_t cellCountOf(const std::string &path, std::int64_t page)
{
    const std::string bytes = readFile(path);
    return numberAt(bytes, (page - 1) * pageSizeOf(bytes) + (page == 1 ? 100 : 0) + 3, 2);
}

namespace {

/// The file offset of the pointer `slot` of an interior table page to its child, the right child for the slot past its
/// cells; none where the page is no interior table page or the slot lies past the right child.
std::optional<std::int64_t> childPointerAt(const std::string &bytes, std::int64_t page, std::int64_t slot)
{
    const std::int64_t size = pageSizeOf(bytes);
    const std::int64_t start = (page - 1) * size + (page == 1 ? 100 : 0);
    if (page < 1 || start >= static_cast<std::int64_t>(bytes.size()) ||
        bytes[static_cast<size_t>(start)] != interiorTablePage || slot > numberAt(bytes, start + 3, 2))
        return std::nullopt;
    return slot == numberAt(bytes, start + 3, 2) ? start + 8
                                                 : (page - 1) * size + numberAt(bytes, start + 12 + 2 * slot, 2);
}

} // namespace

std::int64_t childOf(const std::string &path, std::int64_t page, std::int64_t slot)
{
    const std::string bytes = readFile(path);
    const auto pointer = childPointerAt(bytes, page, slot);
    return pointer ? numberAt(bytes, *pointer, 4) : 0;
}

bool pointChildAt(const std::string &path, std::int64_t page, std::int64_t slot, std::int64_t target)
{
    const auto pointer = childPointerAt(readFile(path), page, slot);
    if (!pointer)
        return false;
    patchFile(path, *pointer, bigEndian(static_cast<std::uint32_t>(target), 4));
    return true;
}

bool pointPastChild(const std::string &path, std::int64_t page, std::int64_t slot)
{
    const std::int64_t below = childOf(path, page, slot);
    const std::int64_t past = below > 0 ? childOf(path, below, 0) : 0;
    return past > 0 && pointChildAt(path, page, slot, past);
}

bool setKeyOfCell(const std::string &path, std::int64_t page, std::int64_t slot, std::int64_t key)
{
    const std::string bytes = readFile(path);
    const auto pointer = childPointerAt(bytes, page, slot);
    if (!pointer || slot >= numberAt(bytes, (page - 1) * pageSizeOf(bytes) + (page == 1 ? 100 : 0) + 3, 2))
        return false;
    const std::int64_t at = *pointer + 4;
    int width = 1;
    while (width < 8 && static_cast<unsigned char>(bytes[static_cast<size_t>(at + width - 1)]) & 0x80)
        ++width;
    if (key < 0 || (width < 8 && key >> (7 * width) != 0))
        return false;
    std::string varint;
    for (int shift = 7 * (width - 1); shift >= 0; shift -= 7)
        varint += static_cast<char>((shift > 0 ? 0x80 : 0) | (key >> shift & 0x7f));
    patchFile(path, at, varint);
    return true;
}
