#include "recovery/sqlite_recovery/table_recovery_base.h"

#include "common/app_log.h"
#include "platform/held_file.h"
#include "recovery/sqlite_recovery/table_pages.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace SqliteRecovery {

namespace {

// Values of the serial types 8 and 9, which store no body.
constexpr char constantZero = 0x00;
constexpr char constantOne = 0x01;
// A free block begins with the offset of the next one and its own size, two bytes each.
constexpr std::int64_t freeBlockHeaderBytes = 4;
// Between two polls of the stop flag.
constexpr int attemptsPerPoll = 1 << 16;

struct DeclaredType {
    std::string_view name;
    int typeClass;
};

constexpr std::array declaredTypes{
    DeclaredType{"TEXT", Text},      DeclaredType{"VARCHAR", Text},    DeclaredType{"VARCHAR(255)", Text},
    DeclaredType{"", Text},          DeclaredType{"FLOAT", Real},      DeclaredType{"REAL", Real},
    DeclaredType{"TIMESTAMP", Real}, DeclaredType{"INTEGER", Integer}, DeclaredType{"BOOLEAN", Integer},
    DeclaredType{"BOOL", Integer},   DeclaredType{"NULL", Null},       DeclaredType{"BLOB", Blob},
};

sqlite3_syscall_ptr systemOpen = nullptr;

/// SQLite's opening of a file, but that a held file's link is followed: SQLite refuses every link it is given to open,
/// having read the links of each name before. Only the file system below gives it such a name.
int openFollowingHeldLinks(const char *path, int flags, int mode)
{
    if (std::string_view(path).starts_with(HeldFile::readPathPrefix))
        flags &= ~O_NOFOLLOW;
    return reinterpret_cast<int (*)(const char *, int, int)>(systemOpen)(path, flags, mode);
}

sqlite3_syscall_ptr systemStat = nullptr;

/// SQLite's look at a file by its name, as it opens and closes it, but that a held file is looked at through the
/// descriptor that holds it, which costs less than the look-up of its link.
int statHeldThroughDescriptor(const char *path, struct stat *status)
{
    if (const int held = HeldFile::descriptorOf(path); held >= 0)
        return fstat(held, status);
    return reinterpret_cast<int (*)(const char *, struct stat *)>(systemStat)(path, status);
}

/// SQLite's own file system but for the full name of a file, which it takes as given: the default one reads every
/// link of a name, and a held file's link reads as the name the file had, which may stand for another file or a pipe
/// by the time SQLite opens it.
const char *heldFileSystem()
{
    static sqlite3_vfs system = *sqlite3_vfs_find(nullptr);
    static const char *const name = [] {
        system.zName = "held-file";
        system.xFullPathname = [](sqlite3_vfs *, const char *path, int size, char *full) {
            const size_t length = std::strlen(path);
            if (path[0] != '/' || length >= static_cast<size_t>(size))
                return SQLITE_CANTOPEN;
            std::memcpy(full, path, length + 1);
            return SQLITE_OK;
        };
        // The system calls are those of every file system of SQLite's on this computer.
        systemOpen = system.xGetSystemCall(&system, "open");
        system.xSetSystemCall(&system, "open", reinterpret_cast<sqlite3_syscall_ptr>(&openFollowingHeldLinks));
        systemStat = system.xGetSystemCall(&system, "stat");
        if (systemStat)
            system.xSetSystemCall(&system, "stat", reinterpret_cast<sqlite3_syscall_ptr>(&statHeldThroughDescriptor));
        sqlite3_vfs_register(&system, 0);
        return system.zName;
    }();
    return name;
}

// Installed before the program's threads begin: the system calls that it overrides are those of every file system of
// SQLite's, which other threads would be reading as it changes them.
[[maybe_unused]] const char *const heldFileSystemAtStart = heldFileSystem();

/// A path as a URI's percent-encoded text, byte for byte: a name that is no UTF-8 text keeps its bytes.
std::string percentEncoded(std::string_view path)
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char byte : path) {
        const auto value = static_cast<unsigned char>(byte);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        if (plain || byte == '/' || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            encoded += byte;
        } else {
            encoded += '%';
            encoded += digits[value >> 4];
            encoded += digits[value & 15];
        }
    }
    return encoded;
}

void describeSerialType(TableRecoveryBase::RcvyField &field)
{
    const int type = field.serialType;
    if (type == 0) {
        field.kind = Null;
    } else if ((type >= 1 && type <= 6) || type == 8 || type == 9) {
        static constexpr std::array<int, 10> integerSizes{0, 1, 2, 3, 4, 6, 8, 0, 0, 0};
        field.kind = Integer;
        field.size = integerSizes[static_cast<size_t>(type)];
    } else if (type == 7) {
        field.kind = Real;
        field.size = 8;
    } else if (type >= 12) {
        field.kind = type % 2 == 0 ? Blob : Text;
        field.size = (type - (type % 2 == 0 ? 12 : 13)) / 2;
    } else {
        field.kind = Reserved;
    }
}

template <typename Integer>
Integer bigEndianTo(std::string_view bytes)
{
    std::uint64_t value = 0;
    for (const char byte : bytes)
        value = value << 8 | static_cast<std::uint8_t>(byte);
    return static_cast<Integer>(value);
}

} // namespace

std::string readOnlyUri(const std::string &path)
{
    // An absolute path follows an empty authority: one that begins with two slashes would name a host otherwise.
    std::string uri = (path.starts_with('/') ? "file://" : "file:") + percentEncoded(path) + "?mode=ro&immutable=1";
    if (path.starts_with(HeldFile::readPathPrefix))
        uri += std::string("&vfs=") + heldFileSystem();
    return uri;
}

int typeClassOf(std::string_view declaredType)
{
    const auto known = std::find_if(declaredTypes.begin(), declaredTypes.end(),
                                    [&](const DeclaredType &type) { return type.name == declaredType; });
    return known == declaredTypes.end() ? AnyOther : known->typeClass;
}

const TableRecoveryBase::RcvyField *TableRecoveryBase::RcvyRow::field(int columnIndex) const
{
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [&](const RcvyField &field) { return field.columnIndex == columnIndex; });
    return found == fields.end() ? nullptr : &*found;
}

TableRecoveryBase::TableRecoveryBase(const Database *db, std::string tableName)
    : m_db(db), m_tableName(std::move(tableName))
{
}

TableRecoveryBase::~TableRecoveryBase() = default;

int TableRecoveryBase::columnNumber(std::string_view name) const
{
    const auto found =
        std::find_if(m_columns.begin(), m_columns.end(), [&](const ColumnFeatures &c) { return c.name == name; });
    return found == m_columns.end() ? -1 : static_cast<int>(found - m_columns.begin());
}

bool TableRecoveryBase::open()
{
    sqlite3 *connection = nullptr;
    if (sqlite3_open_v2(readOnlyUri(m_db->path()).c_str(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK) {
        logError("Can't open sqlite database: %s", m_db->path().c_str());
        sqlite3_close(connection);
        return false;
    }
    char *pragma = sqlite3_mprintf("PRAGMA table_info(%Q)", m_tableName.c_str());
    sqlite3_exec(connection, pragma, &TableRecoveryBase::onTableInfoRow, this, nullptr);
    sqlite3_free(pragma);

    // A schema that SQLite does not read may still hold the table's own record on a page that does.
    const auto schemaLeft = [&] {
        std::int64_t rows = 0;
        const int code = countSchemaRows(connection, rows);
        return schemaLeftToPages(code, rows, [this] { return m_db; });
    };
    if (m_columns.empty() && schemaLeft()) {
        TableLayout layout = recordedLayout(*m_db, m_tableName);
        // Where that record is lost too, the columns are those that the table's app gives it.
        if (layout.names.empty())
            layout = definedLayout(m_definedColumns);
        for (size_t index = 0; index < layout.names.size(); ++index) {
            ColumnFeatures &column = m_columns.emplace_back();
            column.cid = static_cast<int>(index);
            column.name = layout.names[index];
            column.typeClass = typeClassOf(layout.types[index]);
            column.pk = static_cast<int>(index) == layout.shape.rowidColumn;
        }
    }
    bool ready = !m_columns.empty();
    if (ready) {
        declareColumnFeatures();
        std::sort(m_requiredColumns.begin(), m_requiredColumns.end());
        // A freed cell loses its first bytes to the free-block header, so the scan never starts before column 1.
        m_firstColumn = m_requiredColumns.empty() ? 0 : std::max(m_requiredColumns.front(), 1);
        m_lastColumn = static_cast<int>(m_columns.size()) - 1;
        ready = !m_requiredColumns.empty() && m_firstColumn <= m_lastColumn;
    }
    if (ready)
        prepare(connection);
    sqlite3_close(connection);
    return ready;
}

int TableRecoveryBase::onTableInfoRow(void *self, int count, char **values, char **names)
{
    ColumnFeatures &column = static_cast<TableRecoveryBase *>(self)->m_columns.emplace_back();
    for (int i = 0; i < count; ++i) {
        const std::string_view name = names[i];
        const std::string value = values[i] ? values[i] : "NULL";
        if (name == "cid")
            column.cid = static_cast<int>(std::strtoll(value.c_str(), nullptr, 10));
        else if (name == "name")
            column.name = value;
        else if (name == "dflt_value")
            column.dfltValue = value;
        else if (name == "notnull")
            column.notNull = value == "1";
        else if (name == "pk")
            column.pk = value == "1";
        else if (name == "type")
            column.typeClass = typeClassOf(value);
    }
    return 0;
}

void TableRecoveryBase::prepare(sqlite3 *) {}

bool TableRecoveryBase::acceptField(const ColumnFeatures &column, const RcvyField &field) const
{
    if (field.kind == Null)
        return column.pk || (!column.notNull && column.minSize == 0);
    if (field.kind != column.typeClass)
        return false;
    if (column.boolOnly && field.serialType != 8 && field.serialType != 9)
        return false;
    return field.size >= column.minSize;
}

void TableRecoveryBase::applyColumnRule(ColumnFeatures &column, const ColumnRule &rule)
{
    column.typeClass = rule.typeClass.value_or(column.typeClass);
    column.notNull = rule.notNull.value_or(column.notNull);
    column.minSize = rule.minSize.value_or(column.minSize);
    column.boolOnly = rule.boolOnly.value_or(column.boolOnly);
    if (rule.required)
        m_requiredColumns.push_back(column.cid);
}

TableRecoveryBase::RcvyField TableRecoveryBase::serialTypeAt(std::int64_t position, int column,
                                                             std::int64_t &length) const
{
    const Varint varint = m_db->varintAt(position);
    length = varint.length;
    RcvyField field;
    // The serial type is the varint's low 32 bits.
    field.serialType = static_cast<std::int32_t>(static_cast<std::uint32_t>(varint.value));
    field.columnIndex = column;
    describeSerialType(field);
    return field;
}

TableRecoveryBase::HeaderScan TableRecoveryBase::scanSerialTypes(std::int64_t &position, std::int64_t rangeEnd,
                                                                 std::vector<RcvyField> &header) const
{
    header.clear();
    for (int column = m_firstColumn; column <= m_lastColumn; ++column) {
        std::int64_t length = 0;
        const RcvyField field = serialTypeAt(position, column, length);
        if (!acceptField(m_columns[static_cast<size_t>(column)], field))
            return HeaderScan::Rejected;
        position += length;
        if (position > rangeEnd)
            return HeaderScan::PastRangeEnd;
        header.push_back(field);
    }
    return HeaderScan::Complete;
}

void TableRecoveryBase::recover(const std::atomic<bool> &stop)
{
    std::vector<RcvyField> header;
    header.reserve(m_columns.size());
    std::uint64_t attempts = 0;
    for (const ByteRange &range : m_db->unusedRanges()) {
        if (stop)
            return;
        if (range.size() < m_minRecordBytes)
            continue;
        for (std::int64_t start = range.begin; range.end - 1 - start > m_minRecordBytes;) {
            if (++attempts % attemptsPerPoll == 0 && stop)
                return;
            std::int64_t position = start;
            const HeaderScan scan = scanSerialTypes(position, range.end, header);
            // Serial types that run past the range end give up the rest of the range.
            if (scan == HeaderScan::PastRangeEnd)
                break;
            if (scan == HeaderScan::Rejected) {
                ++start;
                continue;
            }
            const size_t rowsBefore = m_rows.size();
            readRecord(position, header, range.end);
            if (m_rows.size() > rowsBefore && !mayBeginRecord(start, position))
                m_rows.pop_back();
            // Serial types that led to no record were likely read from the wrong bytes, such as a free-block size
            // just before the true start: the search goes on from the next byte, not past them.
            start = m_rows.size() > rowsBefore ? position : start + 1;
        }
    }
}

void TableRecoveryBase::readRecord(std::int64_t &position, const std::vector<RcvyField> &header, std::int64_t rangeEnd)
{
    std::int64_t bodyEnd = position;
    for (const RcvyField &field : header)
        bodyEnd += field.size;
    if (bodyEnd > rangeEnd || holdsBrokenText(position, header))
        return;

    RcvyRow &row = m_rows.emplace_back();
    row.pageNo = m_db->pageOf(position);
    row.fields = header;
    const char *image = reinterpret_cast<const char *>(m_db->image());
    for (RcvyField &field : row.fields) {
        if (field.serialType == 8 || field.serialType == 9) {
            field.value = std::string_view(field.serialType == 8 ? &constantZero : &constantOne, 1);
        } else {
            field.value = std::string_view(image + position, static_cast<size_t>(field.size));
            position += field.size;
        }
    }
}

bool TableRecoveryBase::mayBeginRecord(std::int64_t start, std::int64_t end) const
{
    if (start < 1 || (m_db->image()[start - 1] & 0x80) == 0)
        return true;
    const std::int64_t block = start - freeBlockHeaderBytes;
    return block >= 0 && end <= block + m_db->bigEndianAt(start - 2, 2);
}

bool TableRecoveryBase::holdsBrokenText(std::int64_t position, const std::vector<RcvyField> &header) const
{
    const auto *image = m_db->image();
    for (const RcvyField &field : header) {
        if (field.kind == Text && std::memchr(image + position, 0, static_cast<size_t>(field.size)))
            return true;
        if (field.serialType != 8 && field.serialType != 9)
            position += field.size;
    }
    return false;
}

std::int64_t bigEndianToInt64(std::string_view bytes)
{
    return bigEndianTo<std::int64_t>(bytes);
}

std::int32_t bigEndianToInt32(std::string_view bytes)
{
    return bigEndianTo<std::int32_t>(bytes);
}

} // namespace SqliteRecovery
