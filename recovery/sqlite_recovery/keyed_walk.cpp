#include "recovery/sqlite_recovery/keyed_walk.h"

#include "common/app_log.h"
#include "platform/held_file.h"
#include "recovery/sqlite_recovery/key_gap_search.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace SqliteRecovery {

namespace {

std::string quoted(const std::string &name)
{
    std::string text = "\"";
    for (const char letter : name)
        text += letter == '"' ? std::string("\"\"") : std::string(1, letter);
    return text + '"';
}

/// The declared type that gives a private copy of a column the affinity that the column has.
const char *affinityType(int columnClass)
{
    switch (columnClass) {
    case Integer: return "INTEGER";
    case Real: return "REAL";
    case Text: return "TEXT";
    default: return "";
    }
}

void bindField(sqlite3_stmt *insert, int index, const RecordValue &value)
{
    switch (value.kind) {
    case Integer: sqlite3_bind_int64(insert, index, value.integer); return;
    case Real: sqlite3_bind_double(insert, index, value.real); return;
    case Text:
        sqlite3_bind_text(insert, index, value.bytes.data(), static_cast<int>(value.bytes.size()), SQLITE_TRANSIENT);
        return;
    case Blob:
        sqlite3_bind_blob(insert, index, value.bytes.data(), static_cast<int>(value.bytes.size()), SQLITE_TRANSIENT);
        return;
    default: sqlite3_bind_null(insert, index); return;
    }
}

/// The file that a connection reads; empty for one that reads no file.
std::string fileOf(sqlite3 *db)
{
    const char *file = sqlite3_db_filename(db, "main");
    return file ? std::string(file) : std::string();
}

} // namespace

namespace {

/// The roots of the trees of a file as the schema of a connection records them: of its tables by their names in upper
/// case, the first where two records name one table in any case, as SQLite takes it; and of all its tables and indexes.
struct SchemaRoots {
    std::map<std::string, std::int64_t> tables;
    std::shared_ptr<const std::vector<std::int64_t>> trees = std::make_shared<const std::vector<std::int64_t>>();
};

/// What is known of one file that walks read: its roots, read once for the schema as it is, and the lying pages of
/// each table checked, for the file as it is.
struct CheckedFile {
    std::int64_t size = -1;
    std::int64_t modified = 0;
    ino_t inode = 0;
    std::int64_t schemaVersion = -1;
    /// The connection that last asked, and the version of the data that it read then.
    sqlite3 *connection = nullptr;
    unsigned dataVersion = 0;
    SchemaRoots roots;
    std::map<std::string, LyingPages> checked;
    /// Its `twinLeaves`, found at the first check.
    std::optional<std::unordered_set<std::int64_t>> twins;
    /// Its `pagesOfManyTrees`, found at the first check.
    std::optional<std::vector<char>> shared;
    /// The table and key column that each query asked of the file reads, by `keyedTableOf`.
    std::map<std::string, std::pair<std::string, std::string>> keyedTables;
};

std::string upperCase(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return name;
}

SchemaRoots readRoots(sqlite3 *db)
{
    SchemaRoots roots;
    auto trees = std::make_shared<std::vector<std::int64_t>>();
    sqlite3_stmt *statement = nullptr;
    // The kinds of records are told apart here rather than by the statement, whose compiling costs a file that is
    // read whole little more than this.
    if (sqlite3_prepare_v2(db, "SELECT type, name, rootpage FROM sqlite_master", -1, &statement, nullptr) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto *kind = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            const std::string_view type = kind ? kind : "";
            if (type != "table" && type != "index")
                continue;
            const std::int64_t root = sqlite3_column_int64(statement, 2);
            const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(statement, 1));
            if (type == "table" && name)
                roots.tables.emplace(upperCase(name), root);
            if (root > 0)
                trees->push_back(root);
        }
    sqlite3_finalize(statement);
    roots.trees = std::move(trees);
    return roots;
}

/// The version of the connection's schema, which each change to it raises; -1 when it does not read.
std::int64_t schemaVersionOf(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    std::int64_t version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return version;
}

/// The file that a connection reads, with its tables' roots; null when it reads none.
CheckedFile *checkedFile(sqlite3 *db, std::string &name)
{
    name = fileOf(db);
    if (name.empty())
        return nullptr;
    // Many walks read the many tables of one file: its roots are read once, and each table checked once. A file is
    // known by what it is rather than by its name: a file held open is read through a name of its descriptor, and
    // each opening of it has its own.
    thread_local std::map<std::pair<dev_t, ino_t>, CheckedFile> files;
    struct stat info {
    };
    // A held file is looked at through the descriptor that holds it: many walks ask, and a look-up of the process's
    // link costs several times a look at the descriptor.
    const int held = HeldFile::descriptorOf(name);
    if ((held >= 0 ? fstat(held, &info) : stat(name.c_str(), &info)) != 0)
        return nullptr;
    const std::int64_t modified = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
    CheckedFile &file = files[{info.st_dev, info.st_ino}];
    if (file.size != info.st_size || file.modified != modified || file.inode != info.st_ino)
        file = {info.st_size, modified, info.st_ino, -1, nullptr, 0, {}, {}, {}};
    // A change to the schema through a connection that has not yet reached the file, as in its log, is one too: a
    // name may now stand for another tree. The schema's version is asked only of another connection than the last, or
    // where the data that this one reads changed since.
    unsigned dataVersion = 0;
    const bool versioned = sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &dataVersion) == SQLITE_OK;
    if (!versioned || db != file.connection || dataVersion != file.dataVersion) {
        if (const std::int64_t version = schemaVersionOf(db); version != file.schemaVersion) {
            file.schemaVersion = version;
            file.roots = readRoots(db);
            file.checked.clear();
            file.twins.reset();
            file.shared.reset();
            file.keyedTables.clear();
        }
        file.connection = versioned ? db : nullptr;
        file.dataVersion = dataVersion;
    }
    return &file;
}

/// The roots of the trees of the file that a connection reads, kept for the file; for a connection of no file, read
/// anew into `unkept`.
const SchemaRoots &rootsOf(sqlite3 *db, std::optional<SchemaRoots> &unkept)
{
    std::string name;
    if (const CheckedFile *file = checkedFile(db, name))
        return file->roots;
    return unkept.emplace(readRoots(db));
}

} // namespace

LyingPages lyingPagesOf(sqlite3 *db, const Database &pages, std::int64_t root,
                        const std::unordered_set<std::int64_t> &twins, const ShapeOfTable *shapeOf)
{
    LyingPages lying;
    // A pointer that leads into another tree leaves the page it once led to out of this one.
    std::optional<SchemaRoots> unkept;
    std::optional<std::vector<char>> unkeptShared;
    std::string name;
    CheckedFile *file = checkedFile(db, name);
    const SchemaRoots &roots = file ? file->roots : unkept.emplace(readRoots(db));
    std::optional<std::vector<char>> &shared = file ? file->shared : unkeptShared;
    if (!shared)
        shared = pagesOfManyTrees(pages, *roots.trees);
    lying.keys = lyingKeys(pages, root, &lying.lost, &lying.strays, &lying.leftTree, shapeOf,
                           shared->empty() ? nullptr : &*shared);
    if (!lying.keys.empty() || !treeHoldsAny(pages, root, twins))
        return lying;
    // A leaf copied over a page of the tree hides the rows of the pages below that page, or is another tree's: what
    // SQLite gives of the tree is doubtful whole. Tables alike, such as a table and a copy of it, are not.
    const auto shapeOfTree = [&](std::int64_t tree) -> std::optional<RecordShape> {
        for (const auto &[name, tableRoot] : roots.tables)
            if (tableRoot == tree)
                return columnLayout(db, name).shape;
        return std::nullopt;
    };
    if (!twinsOfTablesAlike(pages, root, twins, *roots.trees, shapeOfTree))
        lying.keys.push_back({});
    return lying;
}

std::int64_t rootPageOf(sqlite3 *db, const std::string &table)
{
    std::optional<SchemaRoots> unkept;
    const SchemaRoots &roots = rootsOf(db, unkept);
    const auto root = roots.tables.find(upperCase(table));
    return root == roots.tables.end() ? 0 : root->second;
}

TableLayout schemaLayout(sqlite3 *db, const std::string &table)
{
    TableLayout layout = columnLayout(db, table);
    layout.root = rootPageOf(db, table);
    std::optional<SchemaRoots> unkept;
    layout.treeRoots = rootsOf(db, unkept).trees;
    return layout;
}

LyingPages lyingPagesOf(sqlite3 *db, const std::string &table)
{
    std::string name;
    CheckedFile *file = checkedFile(db, name);
    if (!file)
        return {};
    if (const auto found = file->checked.find(table); found != file->checked.end())
        return found->second;
    const std::int64_t root = rootPageOf(db, table);
    Database own;
    const Database *pages = nullptr;
    if (root > 0) {
        pages = FilePagesKept::of(name);
        if (!pages && own.readWholeSqliteFile(name))
            pages = &own;
    }
    LyingPages lying;
    if (pages) {
        if (!file->twins)
            file->twins = twinLeaves(*pages);
        lying = lyingPagesOf(db, *pages, root, *file->twins);
    }
    file->checked.emplace(table, lying);
    return lying;
}

namespace {
thread_local FilePagesKept *innermostKept = nullptr;
} // namespace

FilePagesKept::FilePagesKept(sqlite3 *db) : m_outer(innermostKept), m_file(fileOf(db))
{
    innermostKept = this;
}

FilePagesKept::~FilePagesKept()
{
    innermostKept = m_outer;
}

const Database *FilePagesKept::of(const std::string &file)
{
    for (FilePagesKept *kept = innermostKept; kept; kept = kept->m_outer) {
        if (kept->m_file.empty() || kept->m_file != file)
            continue;
        if (!kept->m_asked) {
            kept->m_asked = true;
            kept->m_pages = std::make_unique<Database>();
            if (!kept->m_pages->readWholeSqliteFile(file))
                kept->m_pages.reset();
        }
        return kept->m_pages.get();
    }
    return nullptr;
}

std::map<std::string, std::vector<std::int64_t>> leavesTwinnedAcross(sqlite3 *db,
                                                                     const std::vector<std::string> &tables)
{
    std::map<std::string, std::vector<std::int64_t>> twinned;
    std::string name;
    CheckedFile *file = checkedFile(db, name);
    if (!file || (file->twins && file->twins->empty()))
        return twinned;
    Database pages;
    if (!pages.readWholeSqliteFile(name))
        return twinned;
    if (!file->twins)
        file->twins = twinLeaves(pages);
    std::map<std::int64_t, std::string> tableOfRoot;
    for (const std::string &table : tables)
        if (const std::int64_t root = rootPageOf(db, table); root > 0)
            tableOfRoot.emplace(root, table);
    std::vector<std::int64_t> roots;
    for (const auto &[root, table] : tableOfRoot)
        roots.push_back(root);
    for (auto &[root, leaves] : leavesTwinnedAcrossTrees(pages, roots, *file->twins))
        twinned.emplace(tableOfRoot.at(root), std::move(leaves));
    return twinned;
}

namespace {

/// The table and key column of a query's first column, as SQLite compiles it for the connection; empty where it does
/// not compile or its first column is no table's.
std::pair<std::string, std::string> askKeyedTable(sqlite3 *db, const std::string &query)
{
    std::pair<std::string, std::string> keyed;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_column_count(statement) > 0)
        if (const char *name = sqlite3_column_table_name(statement, 0)) {
            keyed.first = name;
            if (const char *column = sqlite3_column_origin_name(statement, 0))
                keyed.second = column;
        }
    sqlite3_finalize(statement);
    return keyed;
}

} // namespace

bool keyedTableOf(sqlite3 *db, const std::string &query, std::string &table, std::string &key)
{
    // Many walks of one table and schema ask alike: the answer is kept for the file itself, as its roots are, since
    // its name may later stand for another file.
    std::string name;
    CheckedFile *file = checkedFile(db, name);
    if (!file)
        return false;
    auto found = file->keyedTables.find(query);
    if (found == file->keyedTables.end())
        found = file->keyedTables.emplace(query, askKeyedTable(db, query)).first;
    std::tie(table, key) = found->second;
    return !table.empty();
}

namespace {

/// The value that SQLite gives a row written before a column of that default and declared type was added, as the
/// table's definition writes it: worked out by SQLite itself, adding the column over such a row of a private database.
/// The text is the file's own, so nothing of it runs: only a literal, signed or cast, gives a value, and anything else
/// gives nothing.
std::unique_ptr<sqlite3_value, void (*)(sqlite3_value *)> defaultValue(const std::string &written,
                                                                       const std::string &declared)
{
    std::unique_ptr<sqlite3_value, void (*)(sqlite3_value *)> value(nullptr, sqlite3_value_free);
    sqlite3 *scratch = nullptr;
    sqlite3_stmt *statement = nullptr;
    const std::string add = std::string("ALTER TABLE d ADD COLUMN v ") + RecordShape::affinityNameOf(declared) +
                            " DEFAULT (" + written + ")";
    const char *rest = nullptr;
    if (sqlite3_open_v2(":memory:", &scratch, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK &&
        sqlite3_exec(scratch, "CREATE TABLE d (k); INSERT INTO d VALUES (0)", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(scratch, add.c_str(), static_cast<int>(add.size()), &statement, &rest) == SQLITE_OK &&
        statement && rest && !*rest && sqlite3_step(statement) == SQLITE_DONE) {
        sqlite3_finalize(statement);
        statement = nullptr;
        if (sqlite3_prepare_v2(scratch, "SELECT v FROM d", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value.reset(sqlite3_value_dup(sqlite3_column_value(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(scratch);
    return value;
}

} // namespace

bool copyRecords(sqlite3 *into, const std::string &table, const TableLayout &layout,
                 const std::vector<TableRecord> &records, const std::function<bool(const TableRecord &)> &keep)
{
    std::string create = "CREATE TABLE " + quoted(table) + " (";
    std::string insert = "INSERT OR IGNORE INTO " + quoted(table) + " (rowid";
    std::string values = "?";
    for (size_t column = 0; column < layout.names.size(); ++column) {
        const bool isRowid = static_cast<int>(column) == layout.shape.rowidColumn;
        create += (column ? ", " : "") + quoted(layout.names[column]) + ' ' +
                  affinityType(layout.shape.columns[column]) + (isRowid ? " PRIMARY KEY" : "");
        if (!isRowid) {
            insert += ", " + quoted(layout.names[column]);
            values += ", ?";
        }
    }
    insert += ") VALUES (" + values + ')';
    if (sqlite3_exec(into, (create + ')').c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt *add = nullptr;
    if (sqlite3_prepare_v2(into, insert.c_str(), static_cast<int>(insert.size()), &add, nullptr) != SQLITE_OK)
        return false;
    // A row written before a column was added holds no field for it and reads as the column's default, as in SQLite.
    std::vector<std::unique_ptr<sqlite3_value, void (*)(sqlite3_value *)>> defaults;
    for (size_t column = 0; column < layout.names.size(); ++column)
        defaults.push_back(
            column < layout.defaults.size() && !layout.defaults[column].empty()
                ? defaultValue(layout.defaults[column],
                               column < layout.types.size() ? layout.types[column] : std::string())
                : std::unique_ptr<sqlite3_value, void (*)(sqlite3_value *)>(nullptr, sqlite3_value_free));
    sqlite3_exec(into, "BEGIN", nullptr, nullptr, nullptr);
    bool written = true;
    for (const TableRecord &record : records) {
        if (!keep(record))
            continue;
        sqlite3_bind_int64(add, 1, record.rowid);
        int index = 2;
        for (size_t column = 0; column < layout.names.size(); ++column) {
            if (static_cast<int>(column) == layout.shape.rowidColumn)
                continue;
            if (column < record.values.size())
                bindField(add, index, record.values[column]);
            else if (defaults[column])
                sqlite3_bind_value(add, index, defaults[column].get());
            else
                sqlite3_bind_null(add, index);
            ++index;
        }
        written = sqlite3_step(add) == SQLITE_DONE;
        sqlite3_reset(add);
        if (!written)
            break;
    }
    sqlite3_finalize(add);
    return sqlite3_exec(into, written ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && written;
}

KeyedWalk::KeyedWalk(sqlite3 *db, std::string seekQuery, KeyedRows &rows, std::int64_t lowest, std::int64_t highest,
                     Options options)
    : m_db(db),
      m_seekQuery(std::move(seekQuery)),
      m_rows(rows),
      m_options(std::move(options)),
      m_lowest(lowest),
      m_from(lowest),
      m_highest(highest),
      m_done(highest < lowest)
{
}

KeyedWalk::~KeyedWalk()
{
    sqlite3_finalize(m_probe);
}

bool KeyedWalk::readsFrom(std::int64_t lowest)
{
    if (!m_probe && sqlite3_prepare_v2(m_db, m_seekQuery.c_str(), static_cast<int>(m_seekQuery.size()), &m_probe,
                                       nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_probe);
        m_probe = nullptr;
        return false;
    }
    sqlite3_reset(m_probe);
    sqlite3_bind_int64(m_probe, 1, lowest);
    sqlite3_bind_int64(m_probe, 2, m_highest);
    const bool reads = !isDamageCode(sqlite3_step(m_probe));
    sqlite3_reset(m_probe);
    return reads;
}

std::vector<KeyRange> KeyedWalk::keysNotGiven() const
{
    std::vector<KeyRange> keys;
    std::int64_t from = m_lowest;
    for (const std::int64_t key : m_given) {
        if (key > from)
            keys.push_back({from, key - 1});
        if (key >= m_highest)
            return keys;
        from = key + 1;
    }
    keys.push_back({from, m_highest});
    return keys;
}

bool KeyedWalk::enterGap(const std::vector<KeyRange> &stretches, std::int64_t lowest, std::int64_t highest)
{
    m_passedKeys.insert(m_passedKeys.end(), stretches.begin(), stretches.end());
    const std::string file = fileOf(m_db);
    if (m_options.table.empty() || stretches.empty() || file.empty())
        return false;
    const TableLayout layout = m_options.layout ? *m_options.layout : schemaLayout(m_db, m_options.table);
    Database pages;
    if (layout.names.empty() || !pages.readWholeSqliteFile(file))
        return false;
    // Only the records of the keys passed are copied; where the key is the rowid, only they are decoded.
    const int keyField = layout.fieldOf(m_options.key.empty() ? std::string("rowid") : m_options.key);
    bool complete = false;
    bool endMayBeLost = false;
    bool pageMayBeLost = false;
    bool startMayBeLost = false;
    const std::vector<TableRecord> records =
        tableRecords(pages, layout, complete,
                     keyField < 0 ? KeyRange{stretches.front().lowest, stretches.back().highest} : KeyRange{},
                     m_options.cut, &endMayBeLost, nullptr, &pageMayBeLost, &startMayBeLost);
    m_pagesIncomplete = m_pagesIncomplete || !complete;
    m_endMayBeLost = m_endMayBeLost || endMayBeLost;
    m_pageMayBeLost = m_pageMayBeLost || pageMayBeLost;
    if (startMayBeLost && stretches.front().lowest == m_lowest)
        m_lostBeforeFirstRow = stretches.front();
    const auto inGap = [&](const TableRecord &record) {
        std::int64_t key = record.rowid;
        if (keyField >= 0) {
            const auto field = static_cast<size_t>(keyField);
            if (field >= record.values.size() || record.values[field].kind != Integer)
                return false;
            key = record.values[field].integer;
        }
        const auto after = std::upper_bound(stretches.begin(), stretches.end(), key,
                                            [](std::int64_t k, const KeyRange &range) { return k < range.lowest; });
        return after != stretches.begin() && key <= std::prev(after)->highest;
    };
    if (std::none_of(records.begin(), records.end(), inGap))
        return false;

    // The same table, of the same columns, so that the walk's own query reads it.
    TableLayout copied = layout;
    for (const std::string &column : m_options.extraColumns)
        if (copied.fieldOf(column) == static_cast<int>(copied.names.size())) {
            copied.names.push_back(column);
            copied.types.emplace_back();
            copied.shape.columns.push_back(AnyOther);
        }
    sqlite3 *copy = m_rows.emptyCopy();
    if (!copy || !copyRecords(copy, m_options.table, copied, records, inGap) ||
        m_rows.start(true, lowest, highest) != SQLITE_OK)
        return false;
    m_inGap = true;
    m_gapGaveRows = false;
    return true;
}

int KeyedWalk::next()
{
    if (!m_checked && !m_done) {
        m_checked = true;
        if (!m_options.layout && !m_options.table.empty())
            m_lying = m_options.lying ? *m_options.lying : lyingPagesOf(m_db, m_options.table);
        // Where the schema does not read, or what SQLite gives from a page whose cells lie is no row of the table, the
        // table is read from its pages.
        if (m_options.layout || !m_lying.keys.empty()) {
            m_metDamage = true;
            if (!enterGap({{m_lowest, m_highest}}, m_lowest, m_highest)) {
                m_passedDamage = true;
                m_done = true;
            }
        }
    }
    while (!m_done) {
        if (m_inGap) {
            if (m_rows.step() == SQLITE_ROW) {
                m_key = m_rows.key();
                m_gapGaveRows = true;
                if (m_options.outOfOrderEnds)
                    m_given.push_back(m_key);
                return SQLITE_ROW;
            }
            // Keys that SQLite could not reach and the pages gave no row for: the rows of a damaged leaf.
            m_passedDamage = m_passedDamage || !m_gapGaveRows;
            m_inGap = false;
            m_rows.finish();
            m_done = !m_resume;
            m_from = m_resume.value_or(m_from);
            continue;
        }
        int result = SQLITE_OK;
        if (!m_started) {
            result = m_rows.start(false, m_from, m_highest);
            m_started = result == SQLITE_OK;
            m_everStarted = m_everStarted || m_started;
        }
        if (m_started)
            result = m_rows.step();
        if (result == SQLITE_ROW) {
            m_key = m_rows.key();
            if (m_key >= m_from) {
                if (m_options.outOfOrderEnds)
                    m_given.push_back(m_key);
                m_from = m_key;
                m_done = m_from >= m_highest;
                if (!m_done)
                    ++m_from;
                return SQLITE_ROW;
            }
            // A key that does not rise comes from a page that lies, or that the tree reaches twice. Either the walk
            // never goes back to it, or it would read the same page again without end; or it ends, and every key that
            // it did not give is looked for among the table's pages.
            if (!m_options.outOfOrderEnds)
                return SQLITE_ROW;
            m_metDamage = true;
            logError("Reading %s met the key %lld out of order: its tree is damaged", m_options.table.c_str(),
                     static_cast<long long>(m_key));
            m_rows.finish();
            m_started = false;
            m_resume.reset();
            if (!enterGap(keysNotGiven(), m_lowest, m_highest)) {
                m_passedDamage = true;
                m_done = true;
            }
            continue;
        }
        m_rows.finish();
        m_started = false;
        if (result == SQLITE_DONE) {
            m_done = true;
            break;
        }
        if (!isDamageCode(result)) {
            m_done = true;
            return result;
        }
        m_metDamage = true;
        logError("Reading %s stopped at a damaged page: %s", m_options.table.c_str(), sqlite3_errmsg(m_db));
        m_resume = firstReadableKeyAfter(m_from, m_highest, [this](std::int64_t key) { return readsFrom(key); });
        const KeyRange passed{m_from, m_resume ? *m_resume - 1 : m_highest};
        // The keys passed may hold rows that a damaged page above the leaves kept from every seek.
        if (!enterGap({passed}, passed.lowest, passed.highest)) {
            if (passed.lowest == m_lowest)
                m_lostBeforeFirstRow = passed;
            m_passedDamage = true;
            m_done = !m_resume;
            m_from = m_resume.value_or(m_from);
        }
    }
    return SQLITE_DONE;
}

} // namespace SqliteRecovery
