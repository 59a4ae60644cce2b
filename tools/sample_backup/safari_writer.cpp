#include "tools/sample_backup/safari_writer.h"

#include "tools/sample_backup/backup_writer.h"
#include "tools/sample_backup/sample_database.h"

#include <array>
#include <optional>
#include <string_view>

namespace {

constexpr const char *schema = R"sql(
CREATE TABLE bookmarks (id INTEGER PRIMARY KEY AUTOINCREMENT, special_id INTEGER DEFAULT 0, parent INTEGER, type INTEGER, title TEXT, url TEXT COLLATE NOCASE, num_children INTEGER DEFAULT 0, editable INTEGER DEFAULT 1, deletable INTEGER DEFAULT 1, hidden INTEGER DEFAULT 0, hidden_ancestor_count INTEGER DEFAULT 0, order_index INTEGER NOT NULL, external_uuid TEXT, read INTEGER DEFAULT NULL, last_modified REAL, server_id TEXT, sync_key TEXT, sync_data BLOB, added INTEGER DEFAULT 1, deleted INTEGER DEFAULT 0, extra_attributes BLOB, local_attributes BLOB, fetched_icon BOOL DEFAULT 0, icon BLOB DEFAULT NULL, dav_generation INTEGER DEFAULT 0, locally_added BOOL DEFAULT 0, archive_status INTEGER DEFAULT 0, syncable BOOL DEFAULT 1, web_filter_status INTEGER DEFAULT 0, modified_attributes UNSIGNED BIG INT DEFAULT 0);
CREATE INDEX parent_index ON bookmarks (parent, order_index);
CREATE TABLE bookmark_title_words (id INTEGER PRIMARY KEY, bookmark_id INTEGER NOT NULL, word TEXT, word_index INTEGER);
CREATE TABLE generations (generation INTEGER);
)sql";

constexpr int leafType = 0;
constexpr int folderType = 1;

struct Folder {
    int id;
    int parent;
    std::optional<std::string_view> title;
};
// The root, the favourites bar, the bookmarks menu and the reading list, as the phone makes them.
constexpr std::array<Folder, 4> folders = {
    {{1, 0, std::nullopt}, {2, 1, "BookmarksBar"}, {3, 1, "BookmarksMenu"}, {4, 1, "com.apple.ReadingList"}}};

struct Site {
    std::optional<std::string_view> title;
    std::string_view url;
};
constexpr std::array<Site, 12> sites = {{
    {"百度一下，你就知道", "https://www.baidu.com/"},
    {"Apple", "https://www.apple.com/cn/"},
    {"哔哩哔哩 (゜-゜)つロ 干杯~", "https://www.bilibili.com/"},
    {"Wikipedia", "https://en.wikipedia.org/wiki/Main_Page"},
    {"知乎 - 有问题，就会有答案", "https://www.zhihu.com/"},
    {std::nullopt, "https://example.com/untitled"},
    {"GitHub", "https://github.com/"},
    {"豆瓣电影 🎬", "https://movie.douban.com/"},
    {"BBC News", "https://www.bbc.com/news"},
    {"中国铁路12306", "https://www.12306.cn/index/"},
    {"Stack Overflow", "https://stackoverflow.com/"},
    {"淘宝网 - 淘！我喜欢", "https://www.taobao.com/"},
}};

} // namespace

std::vector<SampleBookmark> writeSafariBookmarks(BackupWriter &backup, int count)
{
    backup.addDirectory("HomeDomain", "Library/Safari");
    SampleDatabase db(backup.addFileToWrite("HomeDomain", "Library/Safari/Bookmarks.db"));
    db.execute(schema);
    std::vector<SampleBookmark> bookmarks;
    SampleStatement insert(db, "INSERT INTO bookmarks (id, special_id, parent, type, title, url, order_index, "
                               "external_uuid, last_modified) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    db.inTransaction([&] {
        for (const Folder &folder : folders)
            insert.run({folder.id, folder.id == 1 ? 0 : folder.id - 1, folder.parent, folderType, folder.title, nullptr,
                        folder.id, BackupWriter::uuidFor(folder.title.value_or("root")), 675000000.0});
        for (int i = 0; i < count; ++i) {
            const Site &site = sites[static_cast<std::size_t>(i) % sites.size()];
            std::string url(site.url);
            if (i >= static_cast<int>(sites.size()))
                url += "?from=" + std::to_string(i);
            const int parent = i % 5 == 4 ? 4 : (i % 2 ? 3 : 2);
            insert.run({static_cast<int>(folders.size()) + 1 + i, 0, parent, leafType, site.title, url, i,
                        BackupWriter::uuidFor("bookmark " + std::to_string(i)), 675000000.0 + i});
            bookmarks.push_back({site.title ? std::string(*site.title) : "-", url});
        }
    });
    return bookmarks;
}
