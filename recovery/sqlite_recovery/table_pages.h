#pragma once

// Reading a table's rows straight from the b-tree pages of its file, for the rows that SQLite cannot reach past a
// damaged page.

#include "recovery/sqlite_recovery/database.h"
#include "recovery/sqlite_recovery/table_recovery_base.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct sqlite3;

namespace SqliteRecovery {

/// One field of a stored record, as its serial type gives it: `kind` is a `TypeClass` (Null, Integer, Real, Blob or
/// Text), text is UTF-8 whatever the file's encoding.
struct RecordValue {
    int kind = 0;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

/// One row of a table leaf page: its rowid and its record's fields, in column order.
struct TableRecord {
    std::int64_t rowid = 0;
    std::vector<RecordValue> values;
};

/// What the records of one table look like: a `TypeClass` for each column in the table's order (`AnyOther` where any
/// value may stand), and the column that is the rowid, whose field the record holds as NULL.
struct RecordShape {
    std::vector<int> columns;
    int rowidColumn = -1;
    /// The fewest fields that a row written before the last columns were added may hold; 0 for one per column.
    size_t fewestFields = 0;
    /// The fields that a row of any age holds, where the app that reads the table tells it: those up to the last of
    /// the columns it reads from every version of the table. 0 where nothing tells.
    size_t fieldsOfEveryRow = 0;
    /// For a table as its app defines it, whose record in the schema is lost, the shapes of the other tables that the
    /// app knows: a newer version of the table may hold columns past those it lists, and a tree of such rows is its
    /// own where no other table can own it (see `tableRecords`). None for a shape that the file's schema gives.
    std::shared_ptr<const std::vector<RecordShape>> otherShapes;
    /// For a table of a store that keeps each row's entity beside its key (`addStoreChecks`): the columns, each marked,
    /// whose affinity makes SQLite store a text that reads as a number as that number, so that none of its rows holds
    /// such a text there. Empty for any other table.
    std::vector<char> numberColumns;
    /// The column of a store's entity where its table's first columns are Z_PK, Z_ENT and Z_OPT, and the entities that
    /// the store lists, sorted; none where they are unknown.
    int entityColumn = -1;
    std::vector<std::int64_t> entities;

    /// The class of values that a column of that declared type holds, by SQLite's rules of type affinity: `AnyOther`
    /// for a column that may hold anything.
    [[nodiscard]] static int columnClassOf(std::string_view declaredType);
    /// The type name that gives a column the affinity of that declared type: "INTEGER", "TEXT", "REAL", "NUMERIC", or
    /// empty for none.
    [[nodiscard]] static const char *affinityNameOf(std::string_view declaredType);
    /// Whether a record has one field per column, each of a kind that its column may hold; or, where `older` is
    /// set, at least the fewest fields, each of a kind that its column among the first ones may hold.
    [[nodiscard]] bool fits(const TableRecord &record, bool older = false) const;
    /// Whether each field of the record that lies within the columns is of a kind that its column may hold, whatever
    /// the number of fields.
    [[nodiscard]] bool beginsLike(const TableRecord &record) const;
    /// The entity of a record of such a store, where its field holds one.
    [[nodiscard]] std::optional<std::int64_t> entityOf(const TableRecord &record) const;
    /// Whether the shape judges the values of a record, not only their kinds: see `valuesFit`.
    [[nodiscard]] bool judgesValues() const { return !numberColumns.empty(); }
    /// Whether a record's values could be a row of such a store's table: no field of a number column is a text that
    /// reads as a number, and, where asked, the entity is one that the store lists. True for a shape that judges no
    /// values.
    [[nodiscard]] bool valuesFit(const TableRecord &record, bool judgeEntity = true) const;
};

/// Gives the shape of a table of the connection's file, whose columns are named and declared as given, the checks of
/// the values of a store that keeps each row's entity beside its key: a table whose first columns are Z_PK, Z_ENT and
/// Z_OPT, with the entities that the file's Z_PRIMARYKEY lists where that table reads to its end. Another table's
/// shape is left as it is.
void addStoreChecks(sqlite3 *db, const std::vector<std::string> &names, const std::vector<std::string> &types,
                    RecordShape &shape);

/// Gives the shape of a table's records when it is first needed, as reading it costs more than most checks that ask
/// for it; null where it is unknown.
using ShapeOfTable = std::function<const RecordShape *()>;

/// A stretch of rowids, both ends included.
struct KeyRange {
    std::int64_t lowest = INT64_MIN;
    std::int64_t highest = INT64_MAX;
};

/// What becomes of a record whose chain of overflow pages breaks: it is dropped, or kept with the fields that lay
/// past the break as NULL, those before it intact.
enum class CutRecords { Drop, Keep };

/// A table's columns in its order, each with its declared type, and the trees of its file.
struct TableLayout {
    std::vector<std::string> names;
    std::vector<std::string> types;
    /// Each column's default as the table's definition writes it; empty for none, or where the definition is lost.
    std::vector<std::string> defaults;
    RecordShape shape;
    /// The table's root page; 0 where it is unknown.
    std::int64_t root = 0;
    /// The roots of the file's tables and indexes, the table's own among them, shared by the layouts of one file.
    std::shared_ptr<const std::vector<std::int64_t>> treeRoots;

    /// Where a column lies in a record: -1 for the rowid, by the column that is its alias or by one of its own names;
    /// past the last field for a name that the table lacks.
    [[nodiscard]] int fieldOf(const std::string &column) const;
};

/// The layout of a table as the schema of an open connection gives it, without the trees of its file, which only a
/// read of its pages needs (`schemaLayout` adds them): asked of each of a file's thousands of tables, it reads no entry
/// of the schema but the table's own. No names when the table is not in it.
[[nodiscard]] TableLayout columnLayout(sqlite3 *db, const std::string &table);
/// Whether a table's lone key declared INTEGER stands for the rowid, as the connection's schema reads it, whose records
/// hold it as NULL: not where it is declared in descending order, whose rows hold it as a field of its own.
[[nodiscard]] bool keyIsRowid(sqlite3 *db, const std::string &table, const std::string &column);

/// The records of a file's schema that read with the page parser, read once for the file's many tables: each record
/// of its five fields, the first record of each table by its name in upper case, and the roots of its trees.
struct RecordedSchema {
    std::vector<TableRecord> records;
    std::map<std::string, size_t> tables;
    std::shared_ptr<const std::vector<std::int64_t>> treeRoots;
};
/// The layout of a table as the file's own schema records give it, read with the page parser from the schema's tree
/// and the pages that look like its leaves, for a file whose schema SQLite does not read. No names when the table's
/// record does not read; no root when the one recorded cannot be the table's. Where two records name the table, in
/// any case, the first is taken, as SQLite takes it.
[[nodiscard]] TableLayout recordedLayout(const Database &db, const std::string &table);
/// The records of the file's schema that read with the page parser, each of its five fields, in the schema's order.
[[nodiscard]] const std::vector<TableRecord> &schemaRecords(const Database &db);
/// The roots of the trees that those records name, tables and indexes.
[[nodiscard]] std::shared_ptr<const std::vector<std::int64_t>> schemaTreeRoots(const Database &db);
/// The names of the tables whose records in the file's schema read with the page parser, in the schema's order.
[[nodiscard]] std::vector<std::string> recordedTables(const Database &db);
/// Whether the records of the file's schema that read with the page parser name every table and index of the file:
/// every b-tree page but the first lies in a tree they name (or, for a table whose recorded root is none of its pages,
/// among the leaves of its records' shape), in the schema's own tree or on the freelist. False when a schema leaf does
/// not read whole, or a tree is left that no record names, as where a leaf of the schema is damaged.
[[nodiscard]] bool schemaNamesEveryTree(const Database &db);
/// A tree of table pages that no record of its file's schema names: a page that no other page points to, with the
/// pages below it, whose records all fit one of the shapes asked for.
struct UnnamedTree {
    std::int64_t root = 0;
    /// Which of the shapes the records fit.
    int shape = -1;
    std::vector<TableRecord> records;
};
/// The table trees of a file whose records in its schema are lost, as where a leaf of the schema is damaged, each with
/// the rows of its leaves: those whose records fit one of the shapes. `onlyTables` tells whether every tree left over
/// was such a table, or an index; false when a tree of rows fits none of the shapes. `unfit`, where given, receives
/// each such tree with its rows.
[[nodiscard]] std::vector<UnnamedTree> unnamedTrees(const Database &db, const std::vector<RecordShape> &shapes,
                                                    bool &onlyTables, std::vector<UnnamedTree> *unfit = nullptr);
/// The layout of a table from the definitions of its columns, each as one begins ("Z_PK INTEGER PRIMARY KEY", "ZNAME
/// TEXT", "ZDATA"), for a file whose schema does not read: its root and the other trees are unknown.
[[nodiscard]] TableLayout definedLayout(const std::vector<std::string> &definitions);

/// The stretches of keys, in rising order, of the pages of the table tree at `root` whose header reads but whose cells
/// lie: a cell pointer outside the page's cell content area or within its pointer array, a cell that overruns the page
/// or overlaps another, or keys out of order or outside the stretch that the page above gives it. SQLite reads such a
/// page without an error, and what it gives from it is not to be trusted; none when no page lies. `lostKeys`, where
/// given, receives those of the pages where a row may be lost: whose cell content holds bytes that no cell given
/// covers, or leaves that hold no key of their stretch, as a copy of another leaf of the tree does. `strayLeaves`, with
/// `lostKeys`, receives those leaves; `leftTree`, with `lostKeys`, the stretches of those where a pointer leads to a
/// page met before in the tree, or to a page above the leaves none of whose keys lies in its stretch (another tree's),
/// whose page it once led to is out of the tree with its rows. With `shapeOf`, which
/// gives the table's shape, a leaf whose first or last record it rules out lies too, its keys lost: a leaf of another
/// table copied over one of the tree's, which reads as its own in all else. The shape is asked only where the leaves'
/// first records do not agree with one another, or the tree has one leaf. With `sharedPages` (of `pagesOfManyTrees`),
/// a leaf that another tree leads to too lies, and its keys are lost where its first record is not of the fields and
/// kinds of the tree's own leaves: another table's leaf that a lying pointer leads to, whose keys may fit the stretch.
[[nodiscard]] std::vector<KeyRange>
lyingKeys(const Database &db, std::int64_t root, std::vector<KeyRange> *lostKeys = nullptr,
          std::vector<std::int64_t> *strayLeaves = nullptr, std::vector<KeyRange> *leftTree = nullptr,
          const ShapeOfTable *shapeOf = nullptr, const std::vector<char> *sharedPages = nullptr);
/// The pages of the file that the interior pages of two or more of the trees at `roots` lead to, each marked by its
/// number; empty where there are none, as in a file whose trees are whole.
[[nodiscard]] std::vector<char> pagesOfManyTrees(const Database &db, const std::vector<std::int64_t> &roots);

/// The leaf of the table tree at `root` that a seek for a key reaches, as SQLite's does; 0 where a page on the way does
/// not read as a table page.
[[nodiscard]] std::int64_t leafOfKey(const Database &db, std::int64_t root, std::int64_t key);
/// The table leaves of a file, off its freelist and holding rows, that have the very bytes of another such page: one of
/// each two is a page copied over another, which SQLite reads without an error as its tree's own. None in a sound file.
[[nodiscard]] std::unordered_set<std::int64_t> twinLeaves(const Database &db);
/// Whether the table tree at `root` reaches one of the pages given.
[[nodiscard]] bool treeHoldsAny(const Database &db, std::int64_t root, const std::unordered_set<std::int64_t> &pages);
/// Whether, of the pages that the table tree at `root` leads to in key order, the one before or after the leaf `leaf`
/// reads as no table page, or is out of the file or met before: the keys of the leaf then lie in order beside a page
/// whose keys are unknown, which no order tells.
[[nodiscard]] bool leafBesideAnUnreadPage(const Database &db, std::int64_t root, std::int64_t leaf);
/// Whether each of the `twinLeaves` given that the tree at `root` holds is a leaf of tables alike, such as a table and
/// a copy of it that an app keeps: every page of its bytes lies in a tree of its own among `treeRoots` (the file's
/// tables and indexes), each of which reads whole with no page that lies, and its records fit the shape of each, as
/// `shapeOfTree` gives a tree's (none where it is not known). A leaf copied over another page leaves a page of its
/// bytes in no tree, or in a tree that does not read whole, or rows that do not fit the tree that reads them.
[[nodiscard]] bool twinsOfTablesAlike(const Database &db, std::int64_t root,
                                      const std::unordered_set<std::int64_t> &twins,
                                      const std::vector<std::int64_t> &treeRoots,
                                      const std::function<std::optional<RecordShape>(std::int64_t)> &shapeOfTree);
/// Of the `twinLeaves` given, those that the trees of two or more of the roots hold, one copy in one tree and one in
/// another, by the root whose tree holds each: tables of one shape of record, such as those of many conversations,
/// read such a page as their own either way. None in a sound file.
[[nodiscard]] std::map<std::int64_t, std::vector<std::int64_t>>
leavesTwinnedAcrossTrees(const Database &db, const std::vector<std::int64_t> &roots,
                         const std::unordered_set<std::int64_t> &twins);

/// Of the leaves of the trees at `roots`, those that the interior pages of another of them lead to too, by the root of
/// each tree that holds one: the rows of such a leaf are those of one of the trees at most, and the leaf the other's
/// pointer once led to lies in no tree. None in a sound file.
[[nodiscard]] std::map<std::int64_t, std::vector<std::int64_t>>
leavesSharedAcrossTrees(const Database &db, const std::vector<std::int64_t> &roots);
/// The table leaves of a file that lie in no tree of `treeRoots` (the file's tables and indexes), nor in the schema's
/// tree or on the freelist, and whose every record fits the shape, each with its records: such as the leaf that a
/// pointer which now leads elsewhere once led to.
[[nodiscard]] std::vector<std::pair<std::int64_t, std::vector<TableRecord>>>
leavesInNoTree(const Database &db, const std::vector<std::int64_t> &treeRoots, const RecordShape &shape);

/// The pages of one file and the roots of those of its tables to compare with other files' tables.
struct FileTrees {
    const Database *pages = nullptr;
    std::vector<std::int64_t> roots;
};
/// Of the table leaves that the trees of the roots of several files hold, those that have the very bytes of a leaf of
/// another file's tree, file by file as given, each by the root whose tree holds it: a page copied from one file over
/// another's, as between the databases of one app that share the shape of their records. None in sound files.
[[nodiscard]] std::vector<std::map<std::int64_t, std::vector<std::int64_t>>>
leavesTwinnedAcrossFiles(const std::vector<FileTrees> &files);

/// The rows of one table, read page by page with the file's own b-tree format. From the root down, a page that does not
/// read as the tree's page is passed; when one was, or when the root is unknown, the table's leaves are also looked for
/// among the file's other pages by the shape of their records: table leaves that lie in no other tree of `treeRoots`
/// (the file's tables and indexes) nor on the freelist, every record of which fits the shape. A leaf of the tree that
/// holds a record the shape rules out, as another table's copied over it does, gives none (not for a shape with
/// `otherShapes`, which a newer version of the table may pass). A rowid comes once, as
/// the tree gave it first. `complete` tells whether the tree read whole; a record kept cut short makes it false. Only
/// the rows whose rowids lie in `keys` are decoded and given. `endMayBeLost`, where given, tells whether a tree that
/// did not read whole may have lost its last leaf: the file holds a page that nothing accounts for, numbered past the
/// table's leaves that read, as the newest leaf of a table that grows at its end is. Where two of the leaves found by
/// their shape give one rowid while another tree of the file does not read whole, they may be two tables' and none of
/// them is taken: `untaken`, where given, lists those leaves, for a caller that can tell whose each is.
/// `pageMayBeLost`, where given, tells whether such a tree may have lost a leaf anywhere: the file holds a page that
/// nothing accounts for, whatever its number.
/// `startMayBeLost`, where given, tells whether such a tree may have lost its first leaf: a page that nothing accounts
/// for lies between its root and its oldest leaf read. A shape with `otherShapes` also takes the one tree left over
/// whose records all begin like it, some with fields past its columns, that none of those shapes owns (fits it as
/// wide as its own columns at least), and that holds every leaf the shape found; or such leaves each alone, which with
/// the leaves the shape found give no rowid twice, where no tree left over of more leaves holds one the shape found.
[[nodiscard]] std::vector<TableRecord> tableRecords(const Database &db, std::int64_t root, const RecordShape &shape,
                                                    const std::vector<std::int64_t> &treeRoots, bool &complete,
                                                    const KeyRange &keys = {}, CutRecords cut = CutRecords::Drop,
                                                    bool *endMayBeLost = nullptr,
                                                    std::vector<std::int64_t> *untaken = nullptr,
                                                    bool *pageMayBeLost = nullptr, bool *startMayBeLost = nullptr);
[[nodiscard]] std::vector<TableRecord> tableRecords(const Database &db, const TableLayout &layout, bool &complete,
                                                    const KeyRange &keys = {}, CutRecords cut = CutRecords::Drop,
                                                    bool *endMayBeLost = nullptr,
                                                    std::vector<std::int64_t> *untaken = nullptr,
                                                    bool *pageMayBeLost = nullptr, bool *startMayBeLost = nullptr);

/// The records of every table leaf page off the freelist whose records all fit the shape, page by page, outside the
/// schema's own tree and the trees that its records that read name: those of several tables of one shape, whose rowids
/// may repeat from one table to the next. For tables whose records in the schema are lost.
[[nodiscard]] std::vector<TableRecord> recordsOfShape(const Database &db, const RecordShape &shape);
/// The same records, one list a leaf page: a leaf holds the rows of one table, which its contents may tell.
[[nodiscard]] std::vector<std::vector<TableRecord>> leavesOfShape(const Database &db, const RecordShape &shape);

} // namespace SqliteRecovery
