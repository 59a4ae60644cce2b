#pragma once

// Carving the deleted records of one table out of the unused ranges of its SQLite file.

#include "common/analysis_stop_flag.h"
#include "recovery/sqlite_recovery/database.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace SqliteRecovery {

/// What a column holds, and what a field read from the record format is: a column may also be `AnyOther` (a declared
/// type the carver does not know), a field `Reserved` (serial types 10 and 11, or a damaged one).
enum TypeClass : int {
    AnyOther = -1,
    Null = 0,
    Integer = 1,
    Real = 2,
    Blob = 3,
    Text = 4,
    Reserved = 5,
};

/// The type class of a declared column type, compared exactly as written.
[[nodiscard]] int typeClassOf(std::string_view declaredType);

/// A `file:` URI that opens the file read-only and immutable: SQLite then neither locks it nor creates anything. A held
/// file's `readPath()` opens the file held.
[[nodiscard]] std::string readOnlyUri(const std::string &path);

/// What a carved field of one column may look like: read from the live table, then tightened by the table class.
struct ColumnFeatures {
    int typeClass = Null;
    int cid = 0;
    std::string name;
    std::string dfltValue;
    bool notNull = false;
    bool pk = false;
    /// The smallest accepted body size in bytes.
    int minSize = 0;
    /// Only the constants 0 and 1 (serial types 8 and 9) are accepted.
    bool boolOnly = false;
};

/// How a table class tightens one column; what it leaves unset stays as the live table declares it.
struct ColumnRule {
    std::string_view name;
    std::optional<int> typeClass;
    std::optional<bool> notNull;
    std::optional<int> minSize;
    std::optional<bool> boolOnly;
    /// The column must be present in every carved record.
    bool required = false;
};

/// Finds deleted records of one table: byte runs in the unused ranges of its file that read as the serial types of the
/// table's columns, from `firstColumn()` on, followed by their bodies. A freed cell loses its leading bytes (sizes,
/// rowid and the first serial types), so those are never read. A table class says which columns must be present and
/// what they may hold. The `Database` must outlive this object and its rows.
class TableRecoveryBase
{
public:
    /// One field of a carved record. `value` holds the body bytes as stored (integers and reals big-endian) and
    /// points into the database's image.
    struct RcvyField {
        int serialType = 0;
        int kind = Null;
        std::int64_t size = 0;
        int columnIndex = 0;
        std::string_view value;
    };

    /// One carved record: its fields in column order from the first scanned column, and the page its bodies begin in.
    struct RcvyRow {
        std::vector<RcvyField> fields;
        std::int64_t pageNo = 0;

        /// The field of a column, or null when the row has none for it.
        [[nodiscard]] const RcvyField *field(int columnIndex) const;
    };

    TableRecoveryBase(const Database *db, std::string tableName);
    virtual ~TableRecoveryBase();
    TableRecoveryBase(const TableRecoveryBase &) = delete;
    TableRecoveryBase &operator=(const TableRecoveryBase &) = delete;

    /// Reads the table's columns from the live database, opened read-only, and lets the table class declare its rules.
    /// False when the file cannot be opened (logged), or the table has no column or nothing to scan.
    bool open();

    /// The table's columns as its app defines them, each as a definition begins ("ROWID INTEGER PRIMARY KEY", "name
    /// TEXT"), which `open()` takes when the file's schema does not read and the table's own record in it is lost.
    void defineColumns(std::vector<std::string> definitions) { m_definedColumns = std::move(definitions); }

    /// Fills `rows()`; call after `open()` succeeded. Returns early, with the rows found so far, once `stop` is set.
    void recover(const std::atomic<bool> &stop = analysisStop());

    [[nodiscard]] const std::string &tableName() const { return m_tableName; }
    [[nodiscard]] const std::vector<ColumnFeatures> &columns() const { return m_columns; }
    [[nodiscard]] const std::vector<RcvyRow> &rows() const { return m_rows; }
    /// The number of the column of that name, or -1.
    [[nodiscard]] int columnNumber(std::string_view name) const;
    /// The columns that every carved record must hold, ascending.
    [[nodiscard]] const std::vector<int> &requiredColumns() const { return m_requiredColumns; }
    /// The scan reads the serial types of the columns from `firstColumn()` to `lastColumn()`.
    [[nodiscard]] int firstColumn() const { return m_firstColumn; }
    [[nodiscard]] int lastColumn() const { return m_lastColumn; }

protected:
    /// Adjusts `m_columns`, fills `m_requiredColumns` and sets `m_minRecordBytes`.
    virtual void declareColumnFeatures() = 0;
    /// Runs once after the columns are known, on the open database.
    virtual void prepare(sqlite3 *connection);
    virtual bool acceptField(const ColumnFeatures &column, const RcvyField &field) const;
    /// Reads the bodies that follow the serial types at `position` and appends the row; moves `position` past them. A
    /// record whose bodies would pass `rangeEnd`, or whose text holds a NUL, is dropped: such serial types were read
    /// from bytes that are no record's. The search then goes on one byte after where it tried.
    virtual void readRecord(std::int64_t &position, const std::vector<RcvyField> &header, std::int64_t rangeEnd);

    /// Applies a rule to a column, listing it as required when the rule says so.
    void applyColumnRule(ColumnFeatures &column, const ColumnRule &rule);

    const Database *m_db;
    std::string m_tableName;
    std::vector<ColumnFeatures> m_columns;
    std::vector<int> m_requiredColumns;
    int m_firstColumn = 0;
    int m_lastColumn = 0;
    int m_minRecordBytes = 0;
    std::vector<RcvyRow> m_rows;

private:
    std::vector<std::string> m_definedColumns;

    enum class HeaderScan { Rejected, PastRangeEnd, Complete };

    /// Reads and checks the serial types of the scanned columns from `position` on, moving past them.
    HeaderScan scanSerialTypes(std::int64_t &position, std::int64_t rangeEnd, std::vector<RcvyField> &header) const;
    static int onTableInfoRow(void *self, int count, char **values, char **names);
    /// Whether a record read from `start` up to `end` may begin there. The byte before a serial type ends another
    /// varint and has its high bit clear: one with it set makes the serial type the tail of a longer one, read from the
    /// middle of another record, unless it is the low byte of a free block's size and the block holds the whole record
    /// (a freed cell's first bytes become the header of its block).
    [[nodiscard]] bool mayBeginRecord(std::int64_t start, std::int64_t end) const;
    /// Whether a text body of the record at `position` holds a NUL, which text written by the apps never does.
    [[nodiscard]] bool holdsBrokenText(std::int64_t position, const std::vector<RcvyField> &header) const;
    [[nodiscard]] RcvyField serialTypeAt(std::int64_t position, int column, std::int64_t &length) const;
};

// Decoders of integer field values: each byte is shifted in from the right, unsigned and with no sign extension, so
// one byte 0xFF gives 255; bytes beyond the width shift the first ones out.

[[nodiscard]] std::int64_t bigEndianToInt64(std::string_view bytes);
[[nodiscard]] std::int32_t bigEndianToInt32(std::string_view bytes);

} // namespace SqliteRecovery
