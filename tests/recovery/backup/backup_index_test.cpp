#include "recovery/backup/backup_index.h"
#include "recovery/backup/digests.h"
#include "tests/support/files.h"
#include "tests/support/sqlite_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace {

std::string lower(std::string text)
{
    std::ranges::transform(text, text.begin(), [](char c) { return std::tolower(static_cast<unsigned char>(c)); });
    return text;
}

void writeManifestDb(const std::string &path, const std::vector<std::array<std::string, 3>> &rows)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE files(fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file "
                 "BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO files VALUES(?, ?, ?, 1, NULL)", -1, &insert, nullptr);
    for (const auto &row : rows) {
        for (int i = 0; i < 3; ++i)
            sqlite3_bind_text(insert, i + 1, row[i].c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

std::string be16(unsigned value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string mbdbString(std::string_view text)
{
    return be16(static_cast<unsigned>(text.size())) + std::string(text);
}

/// A record with the given data hash and no properties.
std::string mbdbRecord(std::string_view domain, std::string_view path, std::string_view dataHash)
{
    return mbdbString(domain) + mbdbString(path) + be16(0xFFFF) + mbdbString(dataHash) + be16(0) +
           std::string(2 + 8 + 4 * 5 + 8 + 1, '\0') + std::string(1, '\0');
}

} // namespace

TEST(BackupIndex, KeepsOnlyStoredFilesWithTrueIds)
{
    TempFolder backup;
    const std::string present = lower(backupFileId("HomeDomain", "Library/a.db"));
    const std::string flat = lower(backupFileId("HomeDomain", "Library/b.db"));
    backup.write(present.substr(0, 2) + "/" + present, "a");
    backup.write(flat, "b");
    backup.write("etc/passwd", "outside");
    writeManifestDb(backup.path("Manifest.db"), {{present, "HomeDomain", "Library/a.db"},
                                                 {flat, "HomeDomain", "Library/b.db"},
                                                 {lower(backupFileId("HomeDomain", "gone")), "HomeDomain", "gone"},
                                                 {"../../etc/passwd", "HomeDomain", "x"}});
    const auto before = folderContents(backup.path());

    BackupIndex index;
    ASSERT_TRUE(index.load(CVersion("15.1"), backup.path()));
    ASSERT_EQ(index.entries().size(), 2u);
    EXPECT_EQ(index.entries().front().fileName, "a.db");
    EXPECT_EQ(index.entries().front().storedPath, backup.path(present.substr(0, 2) + "/" + present));
    EXPECT_EQ(index.entries().back().storedPath, backup.path(flat));
    EXPECT_EQ(index.pathOf("HomeDomain", "Library/a.db"), backup.path(present.substr(0, 2) + "/" + present));
    EXPECT_EQ(index.storedFilePath("../../etc/passwd"), "");
    EXPECT_EQ(folderContents(backup.path()), before);
}

TEST(BackupIndex, FailsWithoutAnyPresentFile)
{
    TempFolder empty;
    BackupIndex none;
    EXPECT_FALSE(none.load(CVersion("15.0"), empty.path()));
    EXPECT_TRUE(none.entries().empty());

    TempFolder missing;
    writeManifestDb(missing.path("Manifest.db"), {{lower(backupFileId("D", "p")), "D", "p"}});
    BackupIndex allMissing;
    EXPECT_FALSE(allMissing.load(CVersion("15.0"), missing.path()));
    EXPECT_TRUE(allMissing.entries().empty());

    // A catalogue that is no database fails even with a readable old one beside it.
    TempFolder broken;
    broken.write("Manifest.db", "no database at all");
    broken.write("Manifest.mbdb", std::string("mbdb\x05\x00", 6) + mbdbRecord("D", "p", ""));
    broken.write(lower(backupFileId("D", "p")), "x");
    BackupIndex brokenIndex;
    EXPECT_FALSE(brokenIndex.load(CVersion("8.0"), broken.path()));
}

TEST(BackupIndex, KeepsTheEntriesOutsideADamagedPageOfTheCatalogue)
{
    constexpr int rows = 400;
    TempFolder backup;
    const std::string catalogue = backup.path("Manifest.db");
    execute(catalogue,
            "PRAGMA page_size=1024; CREATE TABLE Files(fileID TEXT PRIMARY KEY, domain TEXT, relativePath "
            "TEXT, flags INTEGER, file BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
            "WHERE i < 400) INSERT INTO Files SELECT printf('%040x', i), 'D', printf('p%0100d', i), 1, "
            "zeroblob(20) FROM n");
    for (int row = 1; row <= rows; ++row) {
        char id[41];
        std::snprintf(id, sizeof id, "%040x", row);
        backup.write(std::string(id, 2) + "/" + id, "x");
    }
    BackupIndex intact;
    ASSERT_TRUE(intact.load(CVersion("15.0"), backup.path()));
    EXPECT_EQ(intact.entries().size(), size_t{rows});
    EXPECT_FALSE(intact.damaged());

    const std::string intactCatalogue = backup.path("intact.db");
    std::filesystem::copy_file(catalogue, intactCatalogue);
    const std::vector<std::int64_t> leaves = pagesOf(catalogue, "Files", "leaf");
    const std::vector<std::int64_t> interior = pagesOf(catalogue, "Files", "internal");
    ASSERT_GT(leaves.size(), 10u);
    ASSERT_FALSE(interior.empty());
    // Each case: what is damaged, and whether every entry is still read (else those outside the page).
    const auto leaf = [&] { wreckPage(catalogue, leaves[leaves.size() / 2]); };
    const auto root = [&] { wreckPage(catalogue, interior.front()); };
    // The schema's page, its 100-byte file header kept: the rows are found by their shape.
    const auto schema = [&] { patchFile(catalogue, 100, std::string(1024 - 100, '\xa5')); };
    const struct {
        const char *name;
        std::function<void()> damage;
        bool everyEntry;
    } cases[] = {{"a leaf", leaf, false}, {"the root", root, true}, {"the schema's page", schema, true}};
    for (const auto &damageCase : cases) {
        SCOPED_TRACE(damageCase.name);
        std::filesystem::copy_file(intactCatalogue, catalogue, std::filesystem::copy_options::overwrite_existing);
        damageCase.damage();
        BackupIndex damaged;
        ASSERT_TRUE(damaged.load(CVersion("15.0"), backup.path())) << "one damaged page took every entry with it";
        EXPECT_TRUE(damaged.damaged());
        if (damageCase.everyEntry) {
            EXPECT_EQ(damaged.entries().size(), size_t{rows});
        } else {
            EXPECT_GE(damaged.entries().size(), size_t{rows} / 3);
            EXPECT_LT(damaged.entries().size(), size_t{rows});
        }
        EXPECT_EQ(damaged.entries().front().relativePath, "p" + std::string(99, '0') + "1");
    }
}

TEST(BackupIndex, ReadsTheOldBinaryCatalogue)
{
    TempFolder backup;
    const std::string binaryHash("\x01\x02\xFF hash", 8);
    backup.write("Manifest.mbdb", std::string("mbdb\x05\x00", 6) + mbdbRecord("HomeDomain", "Library/a.db", "plain") +
                                      mbdbRecord("HomeDomain", "Library/b.db", binaryHash));
    backup.write(lower(backupFileId("HomeDomain", "Library/a.db")), "a");
    backup.write(lower(backupFileId("HomeDomain", "Library/b.db")), "b");

    BackupIndex index;
    ASSERT_TRUE(index.load(CVersion("8.4"), backup.path()));
    ASSERT_EQ(index.entries().size(), 2u);
    const BackupFileEntry &first = index.entries().front();
    EXPECT_EQ(first.fileId, backupFileId("HomeDomain", "Library/a.db"));
    EXPECT_EQ(first.linkTarget, "");
    EXPECT_EQ(first.dataHash.isHex, 0u);
    EXPECT_EQ(first.dataHash.value, "plain");
    EXPECT_EQ(index.entries().back().dataHash.isHex, 1u);
    EXPECT_EQ(index.entries().back().dataHash.value, "0102FF2068617368");
}

TEST(BackupIndex, RefusesForeignOrCutBinaryCatalogues)
{
    TempFolder folder;
    const std::string record = mbdbRecord("D", "p", "");
    BackupIndex wrongVersion;
    EXPECT_FALSE(wrongVersion.readMbdb(folder.write("old.mbdb", std::string("mbdb\x04\x00", 6) + record)));
    EXPECT_TRUE(wrongVersion.entries().empty());

    // A record cut inside its fields keeps what was read; a domain cut short is no record.
    BackupIndex cut;
    EXPECT_TRUE(cut.readMbdb(folder.write("cut.mbdb", std::string("mbdb\x05\x00", 6) + record.substr(0, 8) + "\x00")));
    ASSERT_EQ(cut.entries().size(), 1u);
    EXPECT_EQ(cut.entries().front().relativePath, "p");
    BackupIndex cutDomain;
    EXPECT_TRUE(cutDomain.readMbdb(folder.write("domain.mbdb", std::string("mbdb\x05\x00", 6) + "\x00\x09" + "ab")));
    EXPECT_TRUE(cutDomain.entries().empty());
}
