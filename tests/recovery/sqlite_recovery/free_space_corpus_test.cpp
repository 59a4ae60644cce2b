#include "recovery/sqlite_recovery/database.h"
#include "tests/support/files.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>

using namespace SqliteRecovery;

namespace {

constexpr char corpusFolder[] = "sqlite-corpus";
constexpr std::uint8_t overwrite = 0x5a;

struct Connection {
    sqlite3 *db = nullptr;
    explicit Connection(const std::string &path)
    {
        const std::string uri =
            "file:" + QUrl::toPercentEncoding(QString::fromStdString(path), "/").toStdString() + "?mode=ro&immutable=1";
        sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    }
    ~Connection() { sqlite3_close(db); }

    /// Every row of the query, its values joined.
    [[nodiscard]] std::vector<std::string> rows(const std::string &sql) const
    {
        std::vector<std::string> rows;
        sqlite3_exec(
            db, sql.c_str(),
            [](void *out, int count, char **values, char **) {
                std::string row;
                for (int i = 0; i < count; ++i)
                    row += (values[i] ? values[i] : "<null>") + std::string("|");
                static_cast<std::vector<std::string> *>(out)->push_back(row);
                return 0;
            },
            &rows, nullptr);
        return rows;
    }

    /// The rows of every ordinary table.
    [[nodiscard]] std::map<std::string, std::vector<std::string>> tables() const
    {
        std::map<std::string, std::vector<std::string>> tables;
        for (std::string name : rows("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE "
                                     "'CREATE VIRTUAL%'")) {
            name.pop_back();
            char *sql = sqlite3_mprintf("SELECT * FROM \"%w\"", name.c_str());
            tables[name] = rows(sql);
            sqlite3_free(sql);
        }
        return tables;
    }
};

std::vector<std::string> corpus()
{
    std::vector<std::string> files;
    for (const QString &name : QDir(QString::fromStdString(sharedData(corpusFolder))).entryList({"*.db"}, QDir::Files))
        files.push_back(sharedData(corpusFolder) + "/" + name.toStdString());
    return files;
}

/// The files that are not damaged on purpose.
bool isSound(const std::string &path)
{
    return std::filesystem::path(path).filename().string().starts_with("0");
}

} // namespace

TEST(FreeSpace, StaysInsideEveryFileOfTheCorpus)
{
    SKIP_WITHOUT_SHARED_DATA();
    const auto files = corpus();
    ASSERT_GE(files.size(), 70u);
    for (const std::string &path : files) {
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
        std::int64_t previousEnd = 0;
        for (const ByteRange &range : unusedByteRanges(path)) {
            EXPECT_LE(previousEnd, range.begin) << path;
            EXPECT_LT(range.begin, range.end) << path;
            EXPECT_LE(range.end, size) << path;
            previousEnd = range.end + 1;
        }
    }
}

TEST(FreeSpace, TouchesNoLiveCellOfTheSoundFilesOfTheCorpus)
{
    SKIP_WITHOUT_SHARED_DATA();
    TempFolder folder;
    int pagesCompared = 0;
    int rowsCompared = 0;
    for (const std::string &path : corpus()) {
        if (!isSound(path))
            continue;
        const auto ranges = unusedByteRanges(path);
        std::string content = readFile(path);
        const Connection original(path);

        // On every b-tree page with cells, the ranges are exactly the bytes SQLite counts as unused.
        const std::int64_t pageSize = std::stoll(original.rows("PRAGMA page_size").at(0));
        const std::int64_t reserved = static_cast<std::uint8_t>(content[20]);
        std::map<std::int64_t, std::int64_t> rangeBytes;
        for (const ByteRange &range : ranges)
            rangeBytes[range.begin / pageSize + 1] += range.size();
        for (const std::string &page : original.rows("SELECT pageno, unused FROM dbstat WHERE pagetype IN "
                                                     "('internal', 'leaf') AND ncell > 0")) {
            const std::int64_t number = std::stoll(page);
            const std::int64_t unused = std::stoll(page.substr(page.find('|') + 1));
            EXPECT_EQ(rangeBytes[number], unused + reserved) << path << " page " << number;
            ++pagesCompared;
        }

        // Overwriting every range leaves every row of every table as it was.
        for (const ByteRange &range : ranges)
            std::fill(content.begin() + range.begin, content.begin() + range.end, static_cast<char>(overwrite));
        const Connection overwritten(folder.write(std::filesystem::path(path).filename().string(), content));
        const auto tables = original.tables();
        EXPECT_EQ(overwritten.tables(), tables) << path;
        for (const auto &[name, rows] : tables)
            rowsCompared += static_cast<int>(rows.size());
    }
    EXPECT_GE(pagesCompared, 100);
    EXPECT_GE(rowsCompared, 1000);
}
