#include "recovery/sqlite_recovery/database.h"

#include "common/app_log.h"
#include "platform/held_file.h"
#include "platform/whole_file.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <optional>

namespace SqliteRecovery {

namespace {

constexpr std::int64_t databaseHeaderSize = 100;
constexpr char headerText[] = "SQLITE FORMAT 3";
constexpr std::int64_t minPageSize = 512;
constexpr std::int64_t maxPageSize = 65536;
// SQLite refuses files whose pages keep less than this for cells.
constexpr std::int64_t minUsableSize = 480;
// The first four bytes of a freelist or overflow page hold the next page's number.
constexpr std::int64_t nextPageBytes = 4;
constexpr std::int64_t childPageBytes = 4;
// Where the file's header counts the pages of the freelist.
constexpr std::int64_t freelistCountOffset = 36;
constexpr int maxVarintBytes = 9;

enum PageType : std::uint8_t {
    InteriorIndex = 2,
    InteriorTable = 5,
    LeafIndex = 10,
    LeafTable = 13,
};

[[nodiscard]] bool isBtreePageType(std::uint8_t type)
{
    return type == InteriorIndex || type == InteriorTable || type == LeafIndex || type == LeafTable;
}

[[nodiscard]] std::int64_t btreeHeaderSize(std::uint8_t type)
{
    return type == InteriorIndex || type == InteriorTable ? 12 : 8;
}

/// What a file keeps under a lock, made by `make` at the first call.
template <typename Kept>
const Kept &keptOnce(std::mutex &lock, std::shared_ptr<const Kept> &value,
                     const std::function<std::shared_ptr<const Kept>(const Database &)> &make, const Database &db)
{
    const std::lock_guard locked(lock);
    if (!value)
        value = make(db);
    return *value;
}

template <typename Kept>
void dropKept(std::mutex &lock, std::shared_ptr<const Kept> &value)
{
    const std::lock_guard locked(lock);
    value.reset();
}

} // namespace

Database::Database() = default;
Database::~Database() = default;

bool Database::load(const std::string &path)
{
    if (!readWholeSqliteFile(path))
        return false;
    findUnusedRanges();
    if (m_unusedRanges.empty()) {
        logError("Not find unused ranges!");
        return false;
    }
    return true;
}

bool Database::readWholeSqliteFile(const std::string &path)
{
    dropKept(m_schemaLock, m_schema);
    dropKept(m_leafDigestsLock, m_leafDigests);
    return mapFile(path) && readHeader();
}

const RecordedSchema &
Database::recordedSchema(const std::function<std::shared_ptr<const RecordedSchema>(const Database &)> &read) const
{
    return keptOnce(m_schemaLock, m_schema, read, *this);
}

const TableLeafDigests &
Database::tableLeafDigests(const std::function<std::shared_ptr<const TableLeafDigests>(const Database &)> &make) const
{
    return keptOnce(m_leafDigestsLock, m_leafDigests, make, *this);
}

bool Database::mapFile(const std::string &path)
{
    m_path = path;
    m_shrinkGuard.release();
    m_file.reset();
    m_bytes.clear();
    // A held file is mapped through the descriptor that holds it rather than opened again through the process's link.
    // Any other is opened without waiting for a pipe's writer and mapped only where what was opened is a regular file:
    // whatever is put at the name afterwards is never opened.
    const int heldAlready = HeldFile::descriptorOf(path);
    std::optional<HeldFile> held;
    if (heldAlready < 0)
        held.emplace(path);
    const std::string readPath = held ? held->readPath() : path;
    m_file = std::make_unique<QFile>(QString::fromStdString(readPath));
    struct stat status {
    };
    const bool opened = held ? held->held() && m_file->open(QIODevice::ReadOnly)
                             : fstat(heldAlready, &status) == 0 && S_ISREG(status.st_mode) &&
                                   m_file->open(heldAlready, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    if (!opened) {
        logError("Database::readWholeSqliteFile() open sqlite file failed");
        return false;
    }
    m_fileSize = m_file->size();
    if (m_fileSize < databaseHeaderSize) {
        logError("The sqlite db_file is invalid.");
        return false;
    }
    m_image = m_file->map(0, m_fileSize);
    if (!m_image) {
        logError("Database::readWholeSqliteFile() malloc memory failed");
        return false;
    }
    // Another program may cut the file short while it is read: what is past its new end then reads as zeros. Where no
    // guard is left to take, the file is read instead of mapped, so that a cut cannot end the process.
    if (m_shrinkGuard.guard(m_image, static_cast<std::size_t>(m_fileSize)))
        return true;
    m_file->unmap(const_cast<std::uint8_t *>(m_image));
    m_image = nullptr;
    std::optional<std::string> bytes = readFileBytes(readPath);
    if (!bytes || static_cast<std::int64_t>(bytes->size()) < databaseHeaderSize) {
        logError("Database::readWholeSqliteFile() open sqlite file failed");
        return false;
    }
    m_bytes = std::move(*bytes);
    m_fileSize = static_cast<std::int64_t>(m_bytes.size());
    m_image = reinterpret_cast<const std::uint8_t *>(m_bytes.data());
    return true;
}

bool Database::readHeader()
{
    char text[sizeof headerText] = {};
    std::memcpy(text, m_image, sizeof text - 1);
    for (char &letter : text)
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));

    const std::int64_t storedPageSize = bigEndianAt(16, 2);
    const std::int64_t headerPageSize = storedPageSize == 1 ? maxPageSize : storedPageSize;
    const auto sizeHolds = [this](std::int64_t size) {
        return (size & (size - 1)) == 0 && size >= minPageSize && size <= maxPageSize &&
               size - m_image[20] >= minUsableSize;
    };
    const bool headerHolds = std::strcmp(text, headerText) == 0 && sizeHolds(headerPageSize);
    // A header that SQLite would refuse is not believed where the pages themselves tell their size; nor is a size that
    // the format allows but that the file's size and the header's page count contradict, under which the schema's page
    // does not hold, where the one size that they name the file with holds it.
    m_pageSize = headerHolds ? headerPageSize : pageSizeByShape();
    m_pageSizeMended = false;
    const std::int64_t storedCount = bigEndianAt(28, 4);
    if (headerHolds && storedCount > 0 && storedCount * headerPageSize != m_fileSize && m_fileSize % storedCount == 0) {
        const std::int64_t countedSize = m_fileSize / storedCount;
        if (sizeHolds(countedSize) && !schemaHoldsAt(headerPageSize) && schemaHoldsAt(countedSize)) {
            m_pageSize = countedSize;
            m_pageSizeMended = true;
        }
    }
    if (m_pageSize == 0) {
        logError("The sqlite db_file is invalid.");
        return false;
    }
    // Reserved bytes are never written by SQLite: where cells lie in them, the header's number is damaged, and the
    // pages tell how many there are.
    const std::int64_t storedReserved = m_image[20];
    m_usableSize = m_pageSize - storedReserved >= minUsableSize ? m_pageSize - storedReserved : m_pageSize;
    m_reservedMended = false;
    if (storedReserved > 0) {
        const std::int64_t pagesReserved = reservedByPages();
        if (pagesReserved >= 0 && pagesReserved < storedReserved && m_pageSize - pagesReserved >= minUsableSize) {
            m_usableSize = m_pageSize - pagesReserved;
            m_reservedMended = true;
        }
    }
    // A header that names no pages, or more than the file holds, is not believed: the file decides. Nor is a count
    // whose version-valid-for number is not the change counter's, which SQLite passes over for the file's size. Pages
    // past a count that it can hold are no part of the database, but SQLite reads none of them either: a count that a
    // page within it contradicts is damaged.
    constexpr std::int64_t changeCounterOffset = 24;
    constexpr std::int64_t versionValidForOffset = 92;
    const std::int64_t pagesInFile = m_fileSize / m_pageSize;
    const std::int64_t storedPageCount = bigEndianAt(28, 4);
    const bool countVouched = bigEndianAt(changeCounterOffset, 4) == bigEndianAt(versionValidForOffset, 4);
    m_pageCount =
        !countVouched || storedPageCount == 0 || storedPageCount > pagesInFile ? pagesInFile : storedPageCount;
    if (m_pageCount < pagesInFile && childPastLastPage())
        m_pageCount = pagesInFile;
    m_firstFreelistTrunk = bigEndianAt(32, 4);
    constexpr std::int64_t encodingOffset = 56;
    const std::uint32_t storedEncoding = bigEndianAt(encodingOffset, 4);
    const bool utf16 = storedEncoding == Utf16LittleEndian || storedEncoding == Utf16BigEndian;
    m_schemaLeaves = findSchemaLeaves();
    // The schema's texts are looked at as UTF-8 first.
    m_textEncoding = Utf8;
    m_textEncodingMended = utf16 && schemaTextIsUtf8();
    m_textEncoding = utf16 && !m_textEncodingMended ? static_cast<TextEncoding>(storedEncoding) : Utf8;
    return true;
}

std::int64_t Database::pageSizeByShape() const
{
    // Over the same first bytes of the file, the real size finds every b-tree page there; a multiple of it only some,
    // a part of it as many but among as many more places that are none. Of hits and share, the real size has both.
    constexpr std::int64_t bytesLookedAt = 64 * maxPageSize;
    const std::int64_t end = std::min(m_fileSize, bytesLookedAt);
    std::int64_t bestSize = 0;
    double bestScore = 0;
    for (std::int64_t size = minPageSize; size <= maxPageSize; size *= 2) {
        std::int64_t hits = 0;
        std::int64_t places = 0;
        for (std::int64_t offset = size; offset + size <= end; offset += size, ++places)
            hits += beginsAsBtreePage(offset, size) ? 1 : 0;
        const double score = places > 0 ? static_cast<double>(hits * hits) / static_cast<double>(places) : 0;
        if (score > bestScore) {
            bestScore = score;
            bestSize = size;
        }
    }
    return bestSize;
}

bool Database::schemaHoldsAt(std::int64_t size) const
{
    const std::int64_t pagesInFile = m_fileSize / size;
    const std::uint8_t type = m_image[databaseHeaderSize];
    if (pagesInFile < 1 || (type != LeafTable && type != InteriorTable) || !beginsAsBtreePage(databaseHeaderSize, size))
        return false;
    // A page that a number of page 1 names: a b-tree page of the kind it must be, its cells' pointers within it.
    const auto pageHolds = [&](std::int64_t page, bool table) {
        if (page < 2 || page > pagesInFile)
            return false;
        const std::int64_t start = (page - 1) * size;
        const std::uint8_t kind = m_image[start];
        if (table ? kind != LeafTable && kind != InteriorTable : kind != LeafIndex && kind != InteriorIndex)
            return false;
        const std::int64_t cells = bigEndianAt(start + 3, 2);
        const std::int64_t storedStart = bigEndianAt(start + 5, 2);
        const std::int64_t contentStart = storedStart == 0 ? maxPageSize : storedStart;
        return btreeHeaderSize(kind) + 2 * cells <= contentStart && (cells == 0 || contentStart < size);
    };
    const std::int64_t cellCount = bigEndianAt(databaseHeaderSize + 3, 2);
    const std::int64_t pointers = databaseHeaderSize + btreeHeaderSize(type);
    for (std::int64_t cell = 0; cell < cellCount; ++cell) {
        const std::int64_t pointer = bigEndianAt(pointers + 2 * cell, 2);
        if (pointer < pointers + 2 * cellCount || pointer >= size)
            return false;
        if (type == InteriorTable) {
            if (!pageHolds(bigEndianAt(pointer, childPageBytes), true))
                return false;
            continue;
        }
        // A schema record's type is its first field: a text of five letters for "table" and "index".
        const std::int64_t root = schemaRootPage(pointer);
        if (root == 0)
            continue;
        const Varint payload = varintAt(pointer);
        const Varint rowid = varintAt(pointer + payload.length);
        const std::int64_t record = pointer + payload.length + rowid.length;
        const std::int64_t body = record + static_cast<std::int64_t>(varintAt(record).value);
        const bool table = bigEndianAt(body, 1) == 't';
        if (!pageHolds(root, table))
            return false;
    }
    if (type == InteriorTable && !pageHolds(bigEndianAt(databaseHeaderSize + 8, childPageBytes), true))
        return false;
    // Nor may an interior page of the file lead past its end: at a size larger than the pages', half the children are.
    for (std::int64_t page = 1; page <= pagesInFile; ++page) {
        const std::int64_t header = (page - 1) * size + (page == 1 ? databaseHeaderSize : 0);
        const std::uint8_t kind = m_image[header];
        if ((kind != InteriorTable && kind != InteriorIndex) || !beginsAsBtreePage(header, size))
            continue;
        const auto pastEnd = [&](std::int64_t child) { return child < 1 || child > pagesInFile; };
        if (pastEnd(bigEndianAt(header + 8, childPageBytes)))
            return false;
        const std::int64_t cells = bigEndianAt(header + 3, 2);
        for (std::int64_t cell = 0; cell < cells; ++cell) {
            const std::int64_t pointer = bigEndianAt(header + btreeHeaderSize(kind) + 2 * cell, 2);
            if (pointer >= size || pastEnd(bigEndianAt((page - 1) * size + pointer, childPageBytes)))
                return false;
        }
    }
    return true;
}

bool Database::beginsAsBtreePage(std::int64_t offset, std::int64_t size) const
{
    const std::uint8_t type = m_image[offset];
    if (!isBtreePageType(type))
        return false;
    const std::int64_t cellCount = bigEndianAt(offset + 3, 2);
    const std::int64_t storedStart = bigEndianAt(offset + 5, 2);
    const std::int64_t contentStart = storedStart == 0 ? maxPageSize : storedStart;
    const std::int64_t pointersEnd = btreeHeaderSize(type) + 2 * cellCount;
    return cellCount > 0 && pointersEnd <= contentStart && contentStart <= size;
}

std::int64_t Database::reservedByPages() const
{
    // Payloads this short lie wholly on their page at any size that the format allows, so that a cell's end is known
    // without the usable size that is being looked for.
    constexpr std::uint64_t leafPayloadAlwaysLocal = minUsableSize - 35;
    constexpr std::uint64_t indexPayloadAlwaysLocal = (minUsableSize - 12) * 64 / 255 - 23;
    std::int64_t furthestEnd = 0;
    for (std::int64_t page = 1; page <= m_fileSize / m_pageSize; ++page) {
        const std::int64_t start = pageStart(page);
        const std::int64_t header = start + (page == 1 ? databaseHeaderSize : 0);
        if (!beginsAsBtreePage(header, m_pageSize))
            continue;
        const std::uint8_t type = m_image[header];
        const std::int64_t cellCount = bigEndianAt(header + 3, 2);
        for (std::int64_t cell = 0; cell < cellCount; ++cell) {
            const std::int64_t pointer = bigEndianAt(header + btreeHeaderSize(type) + 2 * cell, 2);
            if (pointer >= m_pageSize)
                continue;
            std::int64_t at = start + pointer + (type == InteriorTable || type == InteriorIndex ? childPageBytes : 0);
            const Varint first = varintAt(at);
            at += first.length;
            if (type == InteriorTable) {
                furthestEnd = std::max(furthestEnd, at - start);
                continue;
            }
            if (type == LeafTable)
                at += varintAt(at).length;
            const std::uint64_t limit = type == LeafTable ? leafPayloadAlwaysLocal : indexPayloadAlwaysLocal;
            if (first.value <= limit && at - start + static_cast<std::int64_t>(first.value) <= m_pageSize)
                furthestEnd = std::max(furthestEnd, at - start + static_cast<std::int64_t>(first.value));
        }
    }
    return furthestEnd > 0 ? m_pageSize - furthestEnd : -1;
}

std::uint8_t Database::pageType(std::int64_t page) const
{
    if (page < 1 || page > m_pageCount)
        return 0;
    return m_image[pageStart(page) + (page == 1 ? databaseHeaderSize : 0)];
}

bool Database::isTablePage(std::int64_t page) const
{
    const std::uint8_t type = pageType(page);
    return type == InteriorTable || type == LeafTable;
}

bool Database::childPastLastPage() const
{
    const std::int64_t pagesInFile = m_fileSize / m_pageSize;
    const auto pastLast = [&](std::int64_t child) { return child > m_pageCount && child <= pagesInFile; };
    for (std::int64_t page = 1; page <= m_pageCount; ++page) {
        const std::uint8_t type = pageType(page);
        const std::int64_t header = pageStart(page) + (page == 1 ? databaseHeaderSize : 0);
        const std::int64_t cellCount = bigEndianAt(header + 3, 2);
        if (type == LeafTable && page == 1) {
            for (std::int64_t cell = 0; cell < cellCount; ++cell)
                if (pastLast(schemaRootPage(pageStart(1) + bigEndianAt(header + 8 + 2 * cell, 2))))
                    return true;
            continue;
        }
        if (type != InteriorTable && type != InteriorIndex)
            continue;
        if (pastLast(bigEndianAt(header + 8, childPageBytes)))
            return true;
        for (std::int64_t cell = 0; cell < cellCount; ++cell) {
            const std::int64_t pointer = bigEndianAt(header + btreeHeaderSize(type) + 2 * cell, 2);
            if (pointer != 0 && pointer < m_pageSize &&
                pastLast(bigEndianAt(pageStart(page) + pointer, childPageBytes)))
                return true;
        }
    }
    return false;
}

bool Database::schemaTextIsUtf8() const
{
    // In UTF-16 each of the type words takes twice its letters, with a zero byte beside each one.
    std::int64_t header = databaseHeaderSize;
    if (pageType(1) == InteriorTable) {
        const std::int64_t last = bigEndianAt(databaseHeaderSize + 8, childPageBytes);
        if (pageType(last) != LeafTable)
            return false;
        header = pageStart(last);
    } else if (pageType(1) != LeafTable) {
        return false;
    }
    const std::int64_t page = pageOf(header);
    const std::int64_t cellCount = bigEndianAt(header + 3, 2);
    for (std::int64_t cell = 0; cell < cellCount; ++cell) {
        const std::int64_t pointer = bigEndianAt(header + btreeHeaderSize(LeafTable) + 2 * cell, 2);
        if (pointer < m_pageSize && isSchemaRecordAt(pageStart(page) + pointer))
            return true;
    }
    // A count too low may hide them all.
    return schemaCellsPastCount() > 0;
}

bool Database::isSchemaRecordAt(std::int64_t cell) const
{
    static constexpr std::string_view types[] = {"table", "index", "view", "trigger"};
    const Varint payload = varintAt(cell);
    const Varint rowid = varintAt(cell + payload.length);
    const std::int64_t record = cell + payload.length + rowid.length;
    const Varint headerSize = varintAt(record);
    const Varint serial = varintAt(record + headerSize.length);
    if (serial.value < 13 || serial.value % 2 == 0 ||
        headerSize.value > static_cast<std::uint64_t>(m_fileSize - record))
        return false;
    const std::uint64_t length = (serial.value - 13) / 2;
    const std::int64_t body = record + static_cast<std::int64_t>(headerSize.value);
    // A text that claims more than the rest of the file is none, whatever a number of nine bytes gives.
    if (length > static_cast<std::uint64_t>(m_fileSize - body))
        return false;
    const std::string_view text(reinterpret_cast<const char *>(m_image + body), static_cast<size_t>(length));
    if (m_textEncoding == Utf8)
        return std::find(std::begin(types), std::end(types), text) != std::end(types);
    // In UTF-16 each letter of these words takes two bytes, one of them zero.
    const size_t low = m_textEncoding == Utf16LittleEndian ? 0 : 1;
    return std::any_of(std::begin(types), std::end(types), [&](std::string_view type) {
        if (text.size() != 2 * type.size())
            return false;
        for (size_t letter = 0; letter < type.size(); ++letter)
            if (text[2 * letter + low] != type[letter] || text[2 * letter + 1 - low] != '\0')
                return false;
        return true;
    });
}

std::vector<std::int64_t> Database::findSchemaLeaves() const
{
    if (m_fileSize < m_pageSize)
        return {};
    const std::int64_t pages = m_fileSize / m_pageSize;
    std::vector<std::int64_t> leaves;
    // The tree from page 1 down, as deep as it goes, each page once: a child that leads back up is no level of its own.
    std::vector<bool> seen(static_cast<size_t>(pages) + 1);
    std::vector<std::int64_t> next = {1};
    while (!next.empty()) {
        const std::int64_t page = next.back();
        next.pop_back();
        if (page < 1 || page > pages || seen[static_cast<size_t>(page)])
            continue;
        seen[static_cast<size_t>(page)] = true;
        const std::uint8_t type = pageType(page);
        if (type == LeafTable)
            leaves.push_back(page);
        if (type != InteriorTable)
            continue;
        const std::int64_t start = pageStart(page);
        const std::int64_t header = start + (page == 1 ? databaseHeaderSize : 0);
        const std::int64_t pointers = header + btreeHeaderSize(InteriorTable);
        next.push_back(bigEndianAt(header + 8, childPageBytes));
        const std::int64_t count = bigEndianAt(header + 3, 2);
        for (std::int64_t cell = std::min(count, (start + m_usableSize - pointers) / 2) - 1; cell >= 0; --cell)
            next.push_back(bigEndianAt(start + bigEndianAt(pointers + 2 * cell, 2), childPageBytes));
    }
    return leaves;
}

std::int64_t Database::cellsPastCount(std::int64_t page) const
{
    if (std::find(m_schemaLeaves.begin(), m_schemaLeaves.end(), page) == m_schemaLeaves.end())
        return 0;
    const std::int64_t start = pageStart(page);
    const std::int64_t header = start + (page == 1 ? databaseHeaderSize : 0);
    const std::int64_t count = bigEndianAt(header + 3, 2);
    const std::int64_t contentStart = bigEndianAt(header + 5, 2);
    const std::int64_t pointers = header + btreeHeaderSize(LeafTable) - start;
    const auto pointerAt = [&](std::int64_t cell) { return bigEndianAt(start + pointers + 2 * cell, 2); };
    // Where a cell of the page lies, overflow pointer included: no other cell begins inside it.
    const auto holdsOffset = [&](std::int64_t cell, std::int64_t offset) {
        const std::int64_t at = pointerAt(cell);
        const Varint payload = varintAt(start + at);
        const std::int64_t local = localPayloadBytes(LeafTable, payload.value);
        const std::int64_t end = at + payload.length + varintAt(start + at + payload.length).length + local +
                                 (static_cast<std::uint64_t>(local) < payload.value ? nextPageBytes : 0);
        return offset >= at && offset < end;
    };
    // A slot past the count may also hold a stale pointer, as one left by a dropped table: to a freed record, within
    // a free block, or into a cell that is still counted.
    std::int64_t hidden = 0;
    for (std::int64_t slot = count; pointers + 2 * slot + 2 <= std::min(contentStart, m_usableSize); ++slot) {
        const std::int64_t pointer = pointerAt(slot);
        if (pointer < contentStart || pointer >= m_usableSize || inFreeBlock(page, pointer) ||
            !isSchemaRecordAt(start + pointer))
            break;
        for (std::int64_t cell = 0; cell < count; ++cell)
            if (holdsOffset(cell, pointer))
                return hidden;
        ++hidden;
    }
    return hidden;
}

bool Database::inFreeBlock(std::int64_t page, std::int64_t offset, std::int64_t end) const
{
    end = std::max(end, offset + 1);
    const std::int64_t start = pageStart(page);
    std::int64_t block = bigEndianAt(start + (page == 1 ? databaseHeaderSize : 0) + 1, 2);
    for (std::int64_t blocks = 0; block != 0 && block + 4 <= m_usableSize && blocks < m_usableSize / 4; ++blocks) {
        const std::int64_t size = bigEndianAt(start + block + 2, 2);
        if (block + size > m_usableSize || size < 4)
            break;
        if (offset < block + size && block < end)
            return true;
        block = bigEndianAt(start + block, 2);
    }
    return false;
}

std::int64_t Database::schemaCellsPastCount() const
{
    std::int64_t hidden = 0;
    for (const std::int64_t leaf : m_schemaLeaves)
        hidden += cellsPastCount(leaf);
    return hidden;
}

std::vector<std::int64_t> Database::schemaRoots() const
{
    std::vector<std::int64_t> roots;
    for (const std::int64_t leaf : m_schemaLeaves) {
        const std::int64_t start = pageStart(leaf);
        const std::int64_t header = start + (leaf == 1 ? databaseHeaderSize : 0);
        const std::int64_t pointers = header + btreeHeaderSize(LeafTable);
        const std::int64_t count =
            std::min<std::int64_t>(bigEndianAt(header + 3, 2), (start + m_usableSize - pointers) / 2);
        for (std::int64_t cell = 0; cell < count; ++cell)
            if (const std::int64_t offset = bigEndianAt(pointers + 2 * cell, 2); offset < m_usableSize)
                if (const std::int64_t root = schemaRootPage(start + offset); root >= 1 && root <= m_pageCount)
                    roots.push_back(root);
    }
    return roots;
}

std::int64_t Database::schemaRootPage(std::int64_t cell) const
{
    // A schema record holds type, name, table name, root page and text: the root is the fourth field.
    constexpr int rootField = 3;
    const Varint payload = varintAt(cell);
    const Varint rowid = varintAt(cell + payload.length);
    const std::int64_t record = cell + payload.length + rowid.length;
    const Varint headerSize = varintAt(record);
    // A header or a field that claims more than the file holds is no schema record's.
    if (record >= m_fileSize || headerSize.value > static_cast<std::uint64_t>(m_fileSize - record))
        return 0;
    const std::int64_t headerEnd = record + static_cast<std::int64_t>(headerSize.value);
    std::int64_t field = record + headerSize.length;
    std::int64_t value = headerEnd;
    for (int index = 0; index <= rootField && field < headerEnd; ++index) {
        const Varint serial = varintAt(field);
        field += serial.length;
        static constexpr std::int64_t integerBytes[] = {0, 1, 2, 3, 4, 6, 8};
        const std::uint64_t type = serial.value;
        const std::uint64_t bytes = type >= 12 ? (type - 12) / 2 : type <= 6 ? integerBytes[type] : type == 7 ? 8 : 0;
        if (bytes > static_cast<std::uint64_t>(m_fileSize - value))
            return 0;
        if (index == rootField)
            return type >= 1 && type <= 4 ? bigEndianAt(value, static_cast<int>(bytes)) : 0;
        value += static_cast<std::int64_t>(bytes);
    }
    return 0;
}

bool Database::schemaPageReads() const
{
    const std::uint8_t type = pageType(1);
    return (type == LeafTable || type == InteriorTable) && beginsAsBtreePage(databaseHeaderSize, m_pageSize);
}

bool Database::schemaPageHidesCells() const
{
    if (m_fileSize < m_pageSize || bigEndianAt(databaseHeaderSize + 3, 2) != 0)
        return false;
    const std::uint8_t type = pageType(1);
    // SQLite resets the content start to the page's end when its last cell goes, writing 0 for 65536. An interior page
    // 1 of no cell whose content starts there is one that SQLite writes itself, its rows all under the right child.
    const std::int64_t contentStart = bigEndianAt(databaseHeaderSize + 5, 2);
    if (type == InteriorTable)
        return bigEndianAt(databaseHeaderSize + 8, 4) != 0 && contentStart != m_usableSize % 65536;
    return type == LeafTable && contentStart > databaseHeaderSize + btreeHeaderSize(type) &&
           contentStart < m_usableSize;
}

std::uint32_t Database::bigEndianAt(std::int64_t offset, int width) const
{
    if (offset < 0 || offset + width > m_fileSize)
        return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | m_image[offset + i];
    return value;
}

void Database::findUnusedRanges()
{
    m_unusedRanges.clear();
    std::vector<bool> onFreelist(static_cast<size_t>(m_pageCount) + 1);
    std::vector<FreelistTrunk> trunks;
    collectFreelistPages(trunks, onFreelist);
    // A freelist page is free but for the number of the next page in its first bytes.
    const auto addFreelistPage = [this](std::int64_t page) {
        addRange(pageStart(page) + nextPageBytes, pageStart(page) + m_pageSize);
    };
    for (const FreelistTrunk &trunk : trunks) {
        addFreelistPage(trunk.page);
        std::ranges::for_each(trunk.leafPages, addFreelistPage);
    }

    m_overflowClaimed.assign(static_cast<size_t>(m_pageCount) + 1, false);
    std::vector<std::uint8_t> byteMap(static_cast<size_t>(m_pageSize));
    for (std::int64_t page = 1; page <= m_pageCount; ++page) {
        if (onFreelist[static_cast<size_t>(page)] || !isBtreePageType(pageType(page)))
            continue;
        if (isValidBtreePage(page)) {
            if (pageType(page) == LeafTable)
                markTableLeafCells(page, byteMap);
            else
                markCells(page, byteMap);
            addUnusedRanges(pageStart(page), byteMap);
        } else {
            addRange(pageStart(page), pageStart(page) + m_pageSize);
        }
    }
}

void Database::collectFreelistPages(std::vector<FreelistTrunk> &trunks, std::vector<bool> &onFreelist) const
{
    const auto takePage = [&](std::int64_t page) {
        if (page < 1 || page > m_pageCount || onFreelist[static_cast<size_t>(page)])
            return false;
        onFreelist[static_cast<size_t>(page)] = true;
        return true;
    };
    const std::int64_t leavesPerTrunk = (m_usableSize - 8) / 4;

    // A chain that leaves the file or comes back to a page it has visited ends there.
    // A page whose next trunk is neither none nor a page of the file, or that lists more leaves than it holds, is no
    // trunk, as a page of a tree that a lying pointer to the freelist's head leads to: its bytes free no page.
    const auto readsAsTrunk = [&](std::int64_t page) {
        const std::int64_t next = bigEndianAt(pageStart(page), 4);
        return (next == 0 || (next >= 1 && next <= m_pageCount)) &&
               bigEndianAt(pageStart(page) + 4, 4) <= leavesPerTrunk;
    };
    std::int64_t page = m_firstFreelistTrunk;
    std::int64_t listed = 0;
    for (; page >= 1 && page <= m_pageCount && readsAsTrunk(page) && takePage(page);) {
        FreelistTrunk &trunk = trunks.emplace_back();
        const std::int64_t offset = pageStart(page);
        trunk.page = page;
        trunk.nextTrunk = bigEndianAt(offset, 4);
        trunk.leafCount = std::min<std::int64_t>(bigEndianAt(offset + 4, 4), leavesPerTrunk);
        listed += 1 + trunk.leafCount;
        for (std::int64_t leaf = 0; leaf < trunk.leafCount; ++leaf)
            if (const std::int64_t leafPage = bigEndianAt(offset + 8 + 4 * leaf, 4); takePage(leafPage))
                trunk.leafPages.push_back(leafPage);
        page = trunk.nextTrunk;
    }
    const auto taken = [&](std::int64_t freed) { return onFreelist[static_cast<size_t>(freed)]; };
    for (UnlistedTrunk &unlisted : unlistedFreelistTrunks(*this, listed, page, taken)) {
        FreelistTrunk &trunk = trunks.emplace_back();
        trunk.page = unlisted.page;
        takePage(unlisted.page);
        std::ranges::copy_if(unlisted.leaves, std::back_inserter(trunk.leafPages), takePage);
        trunk.leafCount = static_cast<std::int64_t>(trunk.leafPages.size());
    }
}

namespace {

/// Drops the pages that read as trunks but are overflow pages of the records of live pages, a table's rows or an
/// index's keys, on the pages that no such page lists (`listed`) nor the walk took: a live record's bytes may read as a
/// trunk that lists a real one, whose pages would then be taken for its listed leaves and not read as a freelist of
/// their own.
void dropLiveOverflowPages(const Database &db, std::vector<UnlistedTrunk> &trunks, const std::vector<char> &listed,
                           const std::function<bool(std::int64_t)> &taken)
{
    std::vector<char> live(listed.size(), 0);
    for (std::int64_t page = 1; page < static_cast<std::int64_t>(listed.size()); ++page)
        if (!listed[static_cast<size_t>(page)] && !taken(page))
            for (const std::int64_t overflow : db.overflowPagesOf(page))
                live[static_cast<size_t>(overflow)] = 1;
    std::erase_if(trunks, [&](const UnlistedTrunk &trunk) { return live[static_cast<size_t>(trunk.page)] != 0; });
}

} // namespace

std::vector<std::int64_t> Database::overflowPagesOf(std::int64_t treePage) const
{
    std::vector<std::int64_t> pages;
    const std::uint8_t type = pageType(treePage);
    // An interior table page's cells hold keys alone; every other page's cells hold a record that may run on.
    if (type != LeafTable && type != LeafIndex && type != InteriorIndex)
        return pages;
    const std::int64_t start = pageStart(treePage);
    const std::int64_t header = start + (treePage == 1 ? databaseHeaderSize : 0);
    const std::int64_t pointers = header + btreeHeaderSize(type);
    const std::int64_t count =
        std::min<std::int64_t>(bigEndianAt(header + 3, 2), (start + m_usableSize - pointers) / 2);
    std::vector<bool> met;
    for (std::int64_t cell = 0; cell < count; ++cell) {
        const std::int64_t offset = bigEndianAt(pointers + 2 * cell, 2);
        if (offset < pointers - start || offset >= m_usableSize)
            continue;
        const std::int64_t record = start + offset + (type == InteriorIndex ? childPageBytes : 0);
        const Varint payload = varintAt(record);
        const std::int64_t rowidBytes = type == LeafTable ? varintAt(record + payload.length).length : 0;
        const std::int64_t local = localPayloadBytes(type, payload.value);
        if (static_cast<std::uint64_t>(local) >= payload.value)
            continue;
        const std::int64_t link = record + payload.length + rowidBytes + local;
        if (link + childPageBytes > start + m_usableSize)
            continue;
        if (met.empty())
            met.assign(static_cast<size_t>(m_pageCount) + 1, false);
        // A chain holds as many pages as the record's bytes fill: a next page past them is damage, and none of its.
        std::int64_t left = overflowPagesFilledBy(payload.value - static_cast<std::uint64_t>(local));
        for (std::int64_t page = bigEndianAt(link, childPageBytes);
             left-- > 0 && page >= 1 && page <= m_pageCount && !met[static_cast<size_t>(page)];
             page = bigEndianAt(pageStart(page), nextPageBytes)) {
            met[static_cast<size_t>(page)] = true;
            pages.push_back(page);
        }
    }
    return pages;
}

std::vector<UnlistedTrunk> unlistedFreelistTrunks(const Database &db, std::int64_t listed, std::int64_t endedAt,
                                                  const std::function<bool(std::int64_t)> &taken)
{
    std::vector<UnlistedTrunk> trunks;
    if (endedAt == 0 && listed >= db.bigEndianAt(freelistCountOffset, 4))
        return trunks;
    const std::int64_t pageCount = db.pageCount();
    const std::int64_t leavesPerTrunk = (db.usableSize() - 8) / 4;
    const auto inFile = [&](std::int64_t page) { return page >= 1 && page <= pageCount; };
    // A page that no tree or walk holds and reads as a trunk: its next trunk none or in the file, and as many distinct
    // pages listed as it holds, each in the file and held by none.
    for (std::int64_t page = 2; page <= pageCount; ++page) {
        const std::int64_t start = db.pageStart(page);
        const std::int64_t next = db.bigEndianAt(start, 4);
        const std::int64_t count = db.bigEndianAt(start + 4, 4);
        if (taken(page) || (next != 0 && !inFile(next)) || count > leavesPerTrunk)
            continue;
        UnlistedTrunk trunk{page, {}};
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t leaf = db.bigEndianAt(start + 8 + 4 * i, 4);
            if (!inFile(leaf) || leaf == 1 || leaf == page ||
                std::ranges::find(trunk.leaves, leaf) != trunk.leaves.end())
                break;
            trunk.leaves.push_back(leaf);
        }
        if (static_cast<std::int64_t>(trunk.leaves.size()) == count)
            trunks.push_back(std::move(trunk));
    }
    std::vector<char> freed(static_cast<size_t>(pageCount) + 1, 0);
    for (const UnlistedTrunk &trunk : trunks)
        for (const std::int64_t leaf : trunk.leaves)
            freed[static_cast<size_t>(leaf)] = 1;
    dropLiveOverflowPages(db, trunks, freed, taken);
    // A page that a trunk lists is freed, and no trunk of its own: an overflow page of a freed cell may read as one.
    std::ranges::fill(freed, 0);
    for (const UnlistedTrunk &trunk : trunks)
        for (const std::int64_t leaf : trunk.leaves)
            freed[static_cast<size_t>(leaf)] = 1;
    std::erase_if(trunks, [&](const UnlistedTrunk &trunk) { return freed[static_cast<size_t>(trunk.page)] != 0; });
    for (const UnlistedTrunk &trunk : trunks)
        freed[static_cast<size_t>(trunk.page)] = 1;
    // The pages that an interior page not freed names are a tree's: a freed interior page still names the pages freed
    // with it, and a trunk that lists a tree's page, or that a tree leads to, is none.
    // A tree's root is named by the schema, and no interior page names it.
    std::vector<char> reached(freed.size(), 0);
    for (const std::int64_t root : db.schemaRoots())
        reached[static_cast<size_t>(root)] = 1;
    for (std::int64_t page = 1; page <= pageCount; ++page) {
        const std::uint8_t type = db.pageType(page);
        if (freed[static_cast<size_t>(page)] || (type != InteriorTable && type != InteriorIndex))
            continue;
        const std::int64_t start = db.pageStart(page);
        const std::int64_t header = start + (page == 1 ? databaseHeaderSize : 0);
        const std::int64_t pointers = header + btreeHeaderSize(type);
        const std::int64_t count =
            std::min<std::int64_t>(db.bigEndianAt(header + 3, 2), (start + db.usableSize() - pointers) / 2);
        const auto reach = [&](std::int64_t child) {
            if (inFile(child))
                reached[static_cast<size_t>(child)] = 1;
        };
        reach(db.bigEndianAt(header + 8, childPageBytes));
        for (std::int64_t cell = 0; cell < count; ++cell)
            if (const std::int64_t offset = db.bigEndianAt(pointers + 2 * cell, 2);
                offset + childPageBytes <= db.usableSize())
                reach(db.bigEndianAt(start + offset, childPageBytes));
    }
    std::erase_if(trunks, [&](const UnlistedTrunk &trunk) {
        return reached[static_cast<size_t>(trunk.page)] ||
               std::ranges::any_of(trunk.leaves, [&](std::int64_t leaf) { return reached[static_cast<size_t>(leaf)]; });
    });
    return trunks;
}

bool Database::isValidBtreePage(std::int64_t page) const
{
    const std::uint8_t type = pageType(page);
    const std::int64_t header = pageStart(page) + (page == 1 ? databaseHeaderSize : 0);
    const std::int64_t headerSize = btreeHeaderSize(type);
    const std::int64_t cellCount = bigEndianAt(header + 3, 2);
    const std::int64_t contentStart = bigEndianAt(header + 5, 2);
    const std::int64_t pointerArray = header + headerSize;
    if (cellCount == 0 || pointerArray + 2 * cellCount > pageStart(page) + m_pageSize)
        return false;
    if (type == InteriorTable && bigEndianAt(header + 8, 4) > m_pageCount)
        return false;

    const std::int64_t lowestPointer = type == InteriorTable ? 12 : headerSize;
    bool startsContent = false;
    for (std::int64_t cell = 0; cell < cellCount; ++cell) {
        const std::int64_t pointer = bigEndianAt(pointerArray + 2 * cell, 2);
        if (pointer < lowestPointer || pointer > m_pageSize)
            return false;
        startsContent = startsContent || pointer == contentStart;
    }
    return startsContent;
}

Varint Database::varintAt(std::int64_t offset) const
{
    // Most varints are one byte: a record header's serial types, and the carver asks at every offset of free space.
    if (offset < m_fileSize && (m_image[offset] & 0x80) == 0)
        return {m_image[offset], 1};
    Varint varint;
    while (varint.length < maxVarintBytes - 1 && offset + varint.length < m_fileSize) {
        const std::uint8_t byte = m_image[offset + varint.length++];
        varint.value = varint.value << 7 | (byte & 0x7f);
        if ((byte & 0x80) == 0)
            return varint;
    }
    // Past eight bytes that each go on, the ninth gives all eight bits.
    if (varint.length == maxVarintBytes - 1 && offset + varint.length < m_fileSize)
        varint.value = varint.value << 8 | m_image[offset + varint.length++];
    return varint;
}

void Database::markCells(std::int64_t page, std::vector<std::uint8_t> &byteMap)
{
    const std::uint8_t type = pageType(page);
    const std::int64_t base = pageStart(page);
    const std::int64_t headerInPage = page == 1 ? databaseHeaderSize : 0;
    const std::int64_t cellCount = bigEndianAt(base + headerInPage + 3, 2);
    const std::int64_t pointerArray = headerInPage + btreeHeaderSize(type);

    const std::int64_t cellsBegin = std::min(pointerArray + 2 * cellCount, m_pageSize);

    std::fill(byteMap.begin(), byteMap.end(), 0);
    std::fill_n(byteMap.begin(), cellsBegin, 1);
    for (std::int64_t cell = 0; cell < cellCount; ++cell) {
        const std::int64_t cellStart = bigEndianAt(base + pointerArray + 2 * cell, 2);
        // A pointer into the headers or the pointer array leads to no cell: what a cell read from there would claim
        // is no live structure.
        if (cellStart < cellsBegin)
            continue;
        const std::int64_t cellEnd = std::min(cellStart + cellExtent(type, base + cellStart), m_pageSize);
        std::fill(byteMap.begin() + cellStart, byteMap.begin() + cellEnd, 1);
    }
}

std::int64_t Database::cellExtent(std::uint8_t type, std::int64_t cellOffset)
{
    if (type == InteriorTable)
        return childPageBytes + varintAt(cellOffset + childPageBytes).length;

    const std::int64_t payloadAt = type == InteriorIndex ? cellOffset + childPageBytes : cellOffset;
    const Varint payload = varintAt(payloadAt);
    std::int64_t extent = payloadAt - cellOffset + payload.length;
    if (type == LeafTable)
        extent += varintAt(payloadAt + payload.length).length;
    const std::int64_t local = localPayloadBytes(type, payload.value);
    extent += local;
    if (static_cast<std::uint64_t>(local) < payload.value) {
        if (type == LeafTable) {
            const auto overflowBytes =
                std::min<std::uint64_t>(payload.value - local, std::numeric_limits<std::int64_t>::max());
            addOverflowTail(bigEndianAt(cellOffset + extent, 4), static_cast<std::int64_t>(overflowBytes));
        }
        extent += nextPageBytes;
    }
    return extent;
}

std::int64_t Database::localPayloadBytes(std::uint8_t type, std::uint64_t payload) const
{
    // SQLite keeps a large payload's first part in the cell and the rest on overflow pages, by this rule.
    const std::int64_t minLocal = (m_usableSize - 12) * 32 / 255 - 23;
    const std::int64_t maxLocal = type == LeafTable ? m_usableSize - 35 : (m_usableSize - 12) * 64 / 255 - 23;
    if (payload <= static_cast<std::uint64_t>(maxLocal))
        return static_cast<std::int64_t>(payload);
    const auto overflowPageBytes = static_cast<std::uint64_t>(m_usableSize - nextPageBytes);
    const auto surplus = static_cast<std::int64_t>(minLocal + (payload - minLocal) % overflowPageBytes);
    return surplus <= maxLocal ? surplus : minLocal;
}

std::int64_t Database::overflowPagesFilledBy(std::uint64_t overflowBytes) const
{
    const auto overflowPageBytes = static_cast<std::uint64_t>(m_usableSize - nextPageBytes);
    // Rounded up without adding first: a damaged cell may declare a payload near the largest number.
    return static_cast<std::int64_t>(overflowBytes / overflowPageBytes +
                                     (overflowBytes % overflowPageBytes != 0 ? 1 : 0));
}

void Database::addOverflowTail(std::int64_t firstOverflowPage, std::int64_t overflowBytes)
{
    const std::int64_t overflowPageBytes = m_usableSize - nextPageBytes;
    const std::int64_t expectedPages = overflowPagesFilledBy(static_cast<std::uint64_t>(overflowBytes));
    if (expectedPages > m_pageCount)
        return;

    // Each overflow page belongs to one chain, so a damaged file cannot send many cells down the same long chain.
    std::int64_t page = firstOverflowPage;
    std::int64_t lastPage = 0;
    for (std::int64_t walked = 0; walked < expectedPages; ++walked) {
        if (page < 1 || page > m_pageCount || m_overflowClaimed[static_cast<size_t>(page)])
            return;
        m_overflowClaimed[static_cast<size_t>(page)] = true;
        lastPage = page;
        page = bigEndianAt(pageStart(page), 4);
    }
    if (page != 0 || lastPage == 0)
        return;

    const std::int64_t bytesOnLastPage = overflowBytes - overflowPageBytes * (expectedPages - 1);
    if (bytesOnLastPage < overflowPageBytes)
        addRange(pageStart(lastPage) + nextPageBytes + bytesOnLastPage, pageStart(lastPage) + m_pageSize);
}

void Database::addUnusedRanges(std::int64_t pageOffset, const std::vector<std::uint8_t> &byteMap)
{
    const auto end = byteMap.end();
    for (auto run = std::find(byteMap.begin(), end, 0); run != end;) {
        const auto runEnd = std::find(run, end, 1);
        addRange(pageOffset + (run - byteMap.begin()), pageOffset + (runEnd - byteMap.begin()));
        run = std::find(runEnd, end, 0);
    }
}

void Database::addRange(std::int64_t begin, std::int64_t end)
{
    end = std::min(end, m_fileSize);
    if (begin < end)
        m_unusedRanges.push_back({begin, end});
}

std::vector<ByteRange> unusedByteRanges(const std::string &path)
{
    Database database;
    if (!database.load(path))
        return {};
    std::vector<ByteRange> ranges = database.unusedRanges();
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange &a, const ByteRange &b) { return a.begin < b.begin; });
    std::vector<ByteRange> joined;
    for (const ByteRange &range : ranges) {
        if (!joined.empty() && range.begin <= joined.back().end)
            joined.back().end = std::max(joined.back().end, range.end);
        else
            joined.push_back(range);
    }
    return joined;
}

namespace {

/// Whether the file's page 1 is an interior page that counts no cell: SQLite then reads only its right child's rows.
bool schemaRootCountsNoCell(sqlite3 *connection)
{
    const char *path = sqlite3_db_filename(connection, "main");
    constexpr size_t headerBytes = 5;
    const std::optional<FilePart> page = readFilePart(path ? path : "", databaseHeaderSize, headerBytes);
    if (!page || page->bytes.size() != headerBytes)
        return false;
    const std::string &header = page->bytes;
    return header[0] == InteriorTable && header[3] == 0 && header[4] == 0;
}

} // namespace

int countSchemaRows(sqlite3 *connection, std::int64_t &rows)
{
    rows = 0;
    sqlite3_stmt *statement = nullptr;
    int code = sqlite3_prepare_v2(connection, "SELECT count(*) FROM sqlite_master", -1, &statement, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_step(statement);
        if (code == SQLITE_ROW) {
            rows = sqlite3_column_int64(statement, 0);
            code = SQLITE_OK;
        }
    }
    sqlite3_finalize(statement);
    if (rows > 0 && schemaRootCountsNoCell(connection))
        rows = 0;
    return code;
}

bool schemaLeftToPages(int code, std::int64_t rows, const std::function<const Database *()> &pages)
{
    if (code == SQLITE_OK) {
        // Where SQLite counts rows, page 1 may still hold more than it counts.
        const Database *db = pages();
        return db && (rows == 0 ? db->schemaPageHidesCells() : db->schemaCellsPastCount() > 0);
    }
    const int primary = code & 0xFF;
    if (primary == SQLITE_CORRUPT)
        return true;
    if (primary != SQLITE_NOTADB && primary != SQLITE_ERROR)
        return false;
    const Database *db = pages();
    return db && db->schemaPageReads();
}

} // namespace SqliteRecovery
