#include "recovery/backup/reader_database.h"

#include "common/analysis_stop_flag.h"
#include "common/app_log.h"
#include "platform/path_hook.h"
#include "recovery/backup/app_tables.h"
#include "recovery/backup/sqlite_db.h"
#include "recovery/sqlite_recovery/table_pages.h"
#include "recovery/sqlite_recovery/table_recovery_base.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

PathHook openHook;

constexpr size_t longestRealText = 63;

/// Puts a value's text into a string that may hold an earlier one, so that a reused buffer keeps its memory.
void setCell(int type, std::int64_t integer, double real, const char *bytes, size_t length, std::string &cell)
{
    switch (type) {
    case SQLITE_INTEGER: {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, integer).ptr;
        cell.assign(text, end);
        return;
    }
    case SQLITE_FLOAT: {
        // As printf's "%.1f" writes it, cut to the 63 characters that the cell has always held.
        char text[400];
        const auto end = std::to_chars(text, text + sizeof text, real, std::chars_format::fixed, 1).ptr;
        cell.assign(text, std::min<size_t>(static_cast<size_t>(end - text), longestRealText));
        return;
    }
    case SQLITE_TEXT:
        if (bytes)
            cell.assign(bytes, strnlen(bytes, length));
        else
            cell.clear();
        return;
    case SQLITE_BLOB:
        if (bytes)
            cell.assign(bytes, length);
        else
            cell.clear();
        return;
    default: cell.assign("-"); return;
    }
}

void readCell(sqlite3_stmt *statement, int column, std::string &cell)
{
    const int type = sqlite3_column_type(statement, column);
    switch (type) {
    case SQLITE_INTEGER: setCell(type, sqlite3_column_int64(statement, column), 0, nullptr, 0, cell); return;
    case SQLITE_FLOAT: setCell(type, 0, sqlite3_column_double(statement, column), nullptr, 0, cell); return;
    case SQLITE_TEXT:
        setCell(type, 0, 0, reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                static_cast<size_t>(sqlite3_column_bytes(statement, column)), cell);
        return;
    case SQLITE_BLOB:
        setCell(type, 0, 0, static_cast<const char *>(sqlite3_column_blob(statement, column)),
                static_cast<size_t>(sqlite3_column_bytes(statement, column)), cell);
        return;
    default: setCell(type, 0, 0, nullptr, 0, cell); return;
    }
}

void bindValues(sqlite3_stmt *statement, const std::vector<ReaderDatabase::Value> &values)
{
    int index = 1;
    for (const ReaderDatabase::Value &value : values) {
        if (const auto *number = std::get_if<std::int64_t>(&value))
            sqlite3_bind_int64(statement, index, *number);
        else {
            const std::string &text = std::get<std::string>(value);
            sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        ++index;
    }
}

/// The shape of a table's records as the connection's schema declares its columns, the same as `columnLayout` gives,
/// from the pragma itself rather than from its table-valued form, for half the cost: an intact file pays it for each
/// table of one leaf that it reads.
SqliteRecovery::RecordShape declaredShape(sqlite3 *db, const std::string &table,
                                          const ReaderDatabase::DeclaredColumns &declared)
{
    SqliteRecovery::RecordShape shape;
    if (!declared.read)
        return shape;
    int keys = 0;
    int integerKey = -1;
    for (size_t column = 0; column < declared.names.size(); ++column) {
        const std::string &type = declared.types[column];
        // A number column keeps a blob as it was given: only a text column rules out a kind of value.
        const int kind = SqliteRecovery::RecordShape::columnClassOf(type);
        shape.columns.push_back(kind == SqliteRecovery::Text ? kind : SqliteRecovery::AnyOther);
        if (declared.keys[column] != 0) {
            ++keys;
            if (likeFolded(type) == "integer")
                integerKey = static_cast<int>(column);
            shape.fewestFields = shape.columns.size();
        }
    }
    if (keys == 1 && integerKey >= 0 &&
        SqliteRecovery::keyIsRowid(db, table, declared.names[static_cast<size_t>(integerKey)]))
        shape.rowidColumn = integerKey;
    shape.fewestFields = std::max<size_t>(shape.fewestFields, 2);
    SqliteRecovery::addStoreChecks(db, declared.names, declared.types, shape);
    return shape;
}

} // namespace

ReaderDatabase::~ReaderDatabase()
{
    close();
}

void setDatabaseOpenHook(std::function<void(const std::string &path)> hook)
{
    openHook.set(std::move(hook));
}

void databaseOpening(const std::string &path)
{
    openHook(path);
}

bool ReaderDatabase::open(const std::string &path)
{
    databaseOpening(path);
    close();
    auto file = std::make_unique<BackupDatabaseFile>(path);
    if (!file->exists())
        return false;
    sqlite3 *db = nullptr;
    int result = sqlite3_open_v2(file->uri().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // Opening is lazy: a file that is no database, or an encrypted one, shows at its first statement.
    std::int64_t schemaRows = 0;
    if (result == SQLITE_OK)
        result = SqliteRecovery::countSchemaRows(db, schemaRows);
    m_db = db;
    m_file = std::move(file);
    // A schema that does not read leaves the tables' own pages to be read: behind a sound file header, or behind a
    // damaged one that SQLite refuses where the file's pages still begin with the schema's.
    const bool schemaDamaged =
        SqliteRecovery::schemaLeftToPages(result, schemaRows, [this]() -> const SqliteRecovery::Database * {
            return mappedPages() ? m_pages.get() : nullptr;
        });
    if (schemaDamaged)
        logError("The schema of the database %s does not read: %s", path.c_str(), sqlite3_errmsg(db));
    else if (result != SQLITE_OK) {
        logError("Cannot read the database %s: %s", path.c_str(), db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
        close();
        return false;
    }
    // Changes of the log past a damaged part of it are lost to every read, as a damaged encoding's texts may be.
    m_passedDamage = schemaDamaged || m_file->damaged();
    m_schemaDamaged = schemaDamaged;
    return true;
}

void ReaderDatabase::close()
{
    for (const auto &[sql, statement] : m_statements)
        sqlite3_finalize(statement);
    m_statements.clear();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
    m_file.reset();
    m_pages.reset();
    m_twins.reset();
    m_shapes.clear();
    m_declaredColumns.clear();
    m_schemaDamaged = false;
}

sqlite3_stmt *ReaderDatabase::prepared(const std::string &sql)
{
    if (const auto found = m_statements.find(sql); found != m_statements.end())
        return found->second;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    m_statements.emplace(sql, statement);
    return statement;
}

std::vector<std::string> ReaderDatabase::query(const std::string &sql, const std::vector<Value> &values)
{
    std::vector<std::string> cells;
    forEachRow(sql, values, [&cells](std::vector<std::string> &row) {
        for (std::string &cell : row)
            cells.push_back(std::move(cell));
    });
    return cells;
}

void ReaderDatabase::forEachRow(const std::string &sql, const std::vector<Value> &values, const RowCallback &row)
{
    if (!m_db)
        return;
    sqlite3_stmt *statement = prepared(sql);
    if (!statement)
        return;
    bindValues(statement, values);
    std::vector<std::string> cells(static_cast<size_t>(sqlite3_column_count(statement)));
    while (!analysisStop()) {
        const int result = sqlite3_step(statement);
        if (result == SQLITE_DONE)
            break;
        if (result != SQLITE_ROW) {
            m_passedDamage = true;
            logError("Reading stopped early: %s", sqlite3_errmsg(m_db));
            break;
        }
        for (size_t column = 0; column < cells.size(); ++column)
            readCell(statement, static_cast<int>(column), cells[column]);
        row(cells);
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

void ReaderDatabase::forEachTableRow(const std::string &table, const std::vector<std::string> &columns,
                                     const RowCallback &row, const TableShape &shape)
{
    m_lostKeys.clear();
    if (!m_db || walkTable(table, columns, row, shape))
        return;
    // A table without rowids has no key to walk by; a missing table or column gives nothing, as it would have.
    std::string sql = "SELECT ";
    for (const std::string &column : columns)
        sql += (&column == &columns.front() ? "" : ", ") + quotedIdentifier(table) + '.' + quotedIdentifier(column);
    forEachRow(sql + " FROM " + quotedIdentifier(table), {}, row);
}

class ReaderDatabase::TableRows : public SqliteRecovery::KeyedRows
{
public:
    TableRows(ReaderDatabase &db, std::string scanSql, std::string seekSql)
        : m_db(db), m_scanSql(std::move(scanSql)), m_seekSql(std::move(seekSql))
    {
    }
    ~TableRows() override
    {
        finish();
        sqlite3_close(m_copy);
    }
    TableRows(const TableRows &) = delete;
    TableRows &operator=(const TableRows &) = delete;

    sqlite3 *emptyCopy() override
    {
        finish();
        sqlite3_close(m_copy);
        m_copy = nullptr;
        if (sqlite3_open_v2(":memory:", &m_copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
            sqlite3_close(m_copy);
            m_copy = nullptr;
        }
        return m_copy;
    }

    int start(bool onCopy, std::int64_t lowest, std::int64_t highest) override
    {
        finish();
        if (onCopy) {
            if (sqlite3_prepare_v2(m_copy, m_seekSql.c_str(), static_cast<int>(m_seekSql.size()), &m_current,
                                   nullptr) != SQLITE_OK) {
                const int code = sqlite3_errcode(m_copy);
                sqlite3_finalize(m_current);
                m_current = nullptr;
                return code;
            }
            m_ownsCurrent = true;
        } else {
            // The whole table in rowid order is a plain scan, as fast as a query without a key; past a damaged page
            // the walk seeks by rowid.
            m_current = m_db.prepared(lowest == INT64_MIN && highest == INT64_MAX ? m_scanSql : m_seekSql);
            if (!m_current)
                return sqlite3_errcode(m_db.m_db) == SQLITE_OK ? SQLITE_ERROR : sqlite3_errcode(m_db.m_db);
            m_ownsCurrent = false;
        }
        if (sqlite3_bind_parameter_count(m_current) == 2) {
            sqlite3_bind_int64(m_current, 1, lowest);
            sqlite3_bind_int64(m_current, 2, highest);
        }
        return SQLITE_OK;
    }

    int step() override { return sqlite3_step(m_current); }
    [[nodiscard]] std::int64_t key() override { return sqlite3_column_int64(m_current, 0); }

    void finish() override
    {
        if (m_ownsCurrent)
            sqlite3_finalize(m_current);
        else if (m_current)
            sqlite3_reset(m_current);
        m_current = nullptr;
        m_ownsCurrent = false;
    }

    [[nodiscard]] sqlite3_stmt *current() const { return m_current; }

private:
    ReaderDatabase &m_db;
    std::string m_scanSql;
    std::string m_seekSql;
    sqlite3 *m_copy = nullptr;
    sqlite3_stmt *m_current = nullptr;
    bool m_ownsCurrent = false;
};

bool ReaderDatabase::walkTable(const std::string &table, const std::vector<std::string> &columns,
                               const RowCallback &row, const TableShape &shape)
{
    // Columns are named with their table, so that a name that the table lacks fails rather than reads as a text.
    std::string cellsSql;
    for (const std::string &column : columns)
        cellsSql += ", " + quotedIdentifier(table) + '.' + quotedIdentifier(column);
    const std::string from = " FROM " + quotedIdentifier(table);
    const std::string seekSql = "SELECT rowid" + cellsSql + from + " WHERE rowid >= ?1 AND rowid <= ?2 ORDER BY rowid";
    TableRows rows(*this, "SELECT rowid" + cellsSql + from + " ORDER BY rowid", seekSql);
    SqliteRecovery::KeyedWalk::Options options;
    options.table = table;
    options.extraColumns = columns;
    // What SQLite gives from a page whose cells lie, or after a key out of order, is no row of the table: those rows
    // are read from the pages, each field that lay past a break in its chain of pages as NULL. A key out of order is
    // the last word on a page that the check of cells cannot judge but SQLite reads.
    options.outOfOrderEnds = true;
    options.cut = SqliteRecovery::CutRecords::Keep;
    if (m_schemaDamaged)
        options.layout = mappedPages() ? damagedSchemaLayout(table, shape) : SqliteRecovery::TableLayout{};
    else {
        options.lying.emplace();
        cellsLie(table, *options.lying);
    }
    SqliteRecovery::KeyedWalk walk(m_db, seekSql, rows, INT64_MIN, INT64_MAX, std::move(options));
    std::vector<std::string> cells(columns.size());
    int result = SQLITE_DONE;
    while (!analysisStop() && (result = walk.next()) == SQLITE_ROW) {
        for (size_t column = 0; column < cells.size(); ++column)
            readCell(rows.current(), static_cast<int>(column + 1), cells[column]);
        row(cells);
    }
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        if (!walk.started())
            return false;
        logError("Reading %s stopped early: %s", table.c_str(), sqlite3_errmsg(m_db));
        m_passedDamage = true;
    }
    m_passedDamage = m_passedDamage || walk.metDamage() || walk.passedDamage() || walk.pagesIncomplete();
    if (walk.passedDamage() || walk.pagesIncomplete())
        m_lostKeys.insert(m_lostKeys.end(), walk.passedKeys().begin(), walk.passedKeys().end());
    return true;
}

bool ReaderDatabase::cellsLie(const std::string &table, SqliteRecovery::LyingPages &lying)
{
    const std::int64_t root = SqliteRecovery::rootPageOf(m_db, table);
    if (root <= 0 || !mappedPages())
        return false;
    if (!m_twins)
        m_twins = SqliteRecovery::twinLeaves(*m_pages);
    const SqliteRecovery::ShapeOfTable shapeOf = [&]() { return &recordShapeOf(table); };
    lying = SqliteRecovery::lyingPagesOf(m_db, *m_pages, root, *m_twins, &shapeOf);
    // A page whose cells hold but leave bytes of its content to no cell may have lost a row there without a word.
    if (!lying.lost.empty()) {
        m_passedDamage = true;
        m_lostKeys.insert(m_lostKeys.end(), lying.lost.begin(), lying.lost.end());
    }
    if (lying.keys.empty())
        return false;
    logError("The pages of %s hold cells that lie: its rows are read from the cells that hold", table.c_str());
    return true;
}

const SqliteRecovery::RecordShape &ReaderDatabase::recordShapeOf(const std::string &table)
{
    auto found = m_shapes.find(table);
    if (found == m_shapes.end())
        found = m_shapes.emplace(table, declaredShape(m_db, table, declaredColumns(table))).first;
    return found->second;
}

bool ReaderDatabase::mappedPages()
{
    if (m_pages)
        return true;
    auto pages = std::make_unique<SqliteRecovery::Database>();
    if (!pages->readWholeSqliteFile(m_file->path()))
        return false;
    m_pages = std::move(pages);
    return true;
}

SqliteRecovery::TableLayout ReaderDatabase::damagedSchemaLayout(const std::string &table, const TableShape &shape)
{
    SqliteRecovery::TableLayout layout = SqliteRecovery::recordedLayout(*m_pages, table);
    // A file whose records tell that it is another of the app's databases holds none of the table's rows.
    if (layout.names.empty() && !mayHoldAppTable(SqliteRecovery::recordedTables(*m_pages), table))
        return {};
    // Where the table's record is lost, its leaves are looked for outside the trees that the other records name.
    if (layout.names.empty()) {
        layout = SqliteRecovery::definedLayout((shape.columns.empty() ? appTableShape(table) : shape).columns);
        layout.treeRoots = SqliteRecovery::schemaTreeRoots(*m_pages);
        // A newer version of the app's table may hold columns past those it lists.
        if (shape.columns.empty()) {
            auto others = std::make_shared<std::vector<SqliteRecovery::RecordShape>>();
            for (const TableShape *other : otherAppTableShapes(table))
                others->push_back(SqliteRecovery::definedLayout(other->columns).shape);
            layout.shape.otherShapes = std::move(others);
        }
    }
    return layout;
}

std::vector<std::string> ReaderDatabase::tableRows(const std::string &table, const std::vector<std::string> &columns,
                                                   const TableShape &shape)
{
    std::vector<std::string> cells;
    forEachTableRow(
        table, columns,
        [&cells](std::vector<std::string> &row) {
            for (std::string &cell : row)
                cells.push_back(std::move(cell));
        },
        shape);
    return cells;
}

std::vector<std::vector<SqliteRecovery::TableRecord>> ReaderDatabase::leavesOfShape(const TableShape &shape)
{
    if (!m_schemaDamaged || !mappedPages())
        return {};
    return SqliteRecovery::leavesOfShape(*m_pages, SqliteRecovery::definedLayout(shape.columns).shape);
}

bool ReaderDatabase::hasColumn(const std::string &table, const std::string &column)
{
    if (m_schemaDamaged) {
        if (!mappedPages())
            return false;
        const std::vector<std::string> names = damagedSchemaLayout(table, {}).names;
        return std::any_of(names.begin(), names.end(),
                           [&column](const std::string &name) { return likeFolded(name) == likeFolded(column); });
    }
    const std::vector<std::string> &names = declaredColumns(table).names;
    return std::ranges::find(names, column) != names.end();
}

const ReaderDatabase::DeclaredColumns &ReaderDatabase::declaredColumns(const std::string &table)
{
    // A reader asks after several columns of one table, of a hundred columns in some stores, and the check of its
    // pages after the shape they declare: they are read once.
    if (const auto found = m_declaredColumns.find(table); found != m_declaredColumns.end())
        return found->second;
    DeclaredColumns declared;
    sqlite3_stmt *statement = nullptr;
    const std::string sql = "PRAGMA main.table_info(" + quotedIdentifier(table) + ")";
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) == SQLITE_OK) {
        declared.read = true;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(statement, 1));
            const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(statement, 2));
            declared.names.emplace_back(name ? name : "");
            declared.types.emplace_back(type ? type : "");
            declared.keys.push_back(sqlite3_column_int(statement, 5) != 0 ? 1 : 0);
        }
    }
    sqlite3_finalize(statement);
    return m_declaredColumns.emplace(table, std::move(declared)).first->second;
}

ReaderDatabase::Value keyValue(const std::string &cell)
{
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), number);
    if (error == std::errc() && end == cell.data() + cell.size() && !cell.empty())
        return number;
    return cell;
}

std::string likeFolded(std::string text)
{
    for (char &letter : text)
        if (letter >= 'A' && letter <= 'Z')
            letter = static_cast<char>(letter - 'A' + 'a');
    return text;
}

std::string escapedLikeText(const std::string &text)
{
    std::string escaped;
    for (const char letter : text) {
        if (letter == '%' || letter == '_' || letter == '\\')
            escaped += '\\';
        escaped += letter;
    }
    return escaped;
}
