#include "tools/sample_chats/sample_chats.h"

#include "recovery/backup/digests.h"
#include "tools/sample_chats/chat_file_bytes.h"
#include "tools/sample_chats/sample_backup_files.h"
#include "voice_decoder/silk_voice.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::string_view appDomain = "AppDomain-com.tencent.xin";
constexpr std::string_view groupDomain = "AppDomainGroup-group.com.tencent.xin";
constexpr std::int64_t baseTime = 1700000000;
constexpr int textType = 1;

const std::string owner = "wxid_owner";

std::string documents(const std::string &userName)
{
    return "Documents/" + chatHash(userName) + "/";
}

std::string pictureBytes(QColor colour, const char *format = "PNG")
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(colour);
    QPainter(&image).fillRect(16, 16, 32, 32, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

/// A head picture: a white head and shoulders on the person's colour.
std::string headPictureBytes(QColor colour)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(32, 25), 11, 11);
    painter.drawEllipse(QPointF(32, 62), 22, 20);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

struct Message {
    int id;
    std::string text;
    int des = 1;
    int type = textType;
};

std::string chatTableSql(const std::string &peerHash, const std::vector<Message> &messages)
{
    const std::string table = "\"Chat_" + peerHash + "\"";
    std::string sql = "CREATE TABLE IF NOT EXISTS " + table +
                      " (MesLocalID INTEGER PRIMARY KEY, CreateTime INTEGER, Des INTEGER, Type INTEGER, Message TEXT);";
    for (const Message &m : messages)
        sql += "INSERT INTO " + table + " VALUES(" + std::to_string(m.id) + ", " +
               std::to_string(baseTime + 60 * m.id) + ", " + std::to_string(m.des) + ", " + std::to_string(m.type) +
               ", " + sqlText(m.text) + ");";
    return sql;
}

std::vector<Message> texts(int first, int last, const std::string &prefix)
{
    std::vector<Message> messages;
    for (int id = first; id <= last; ++id)
        messages.push_back({id, prefix + " " + std::to_string(id), id % 2});
    return messages;
}

void writeProfiles(SampleBackupFiles &files)
{
    const std::string settings = "Documents/MMappedKV/mmsetting.archive.";
    files.add(appDomain, settings + owner,
              mmkvBytes({{"88", "旧昵称"},
                         {"headimgurl", "http://wx.qlogo.cn/mmhead/owner/132"},
                         {"87", "owner_pub"},
                         {"88", "林小满"},
                         {"gone", "x"},
                         {"gone", ""}},
                        16));
    files.add(appDomain, settings + owner + ".crc", "crc of the settings");
    files.add(appDomain, settings + "(null)", mmkvBytes({{"88", "nobody"}}, 0));
    files.add(appDomain, settings + "wxid_empty", std::string(3, '\0'));
    files.add(appDomain, documents(owner) + "mmsetting.archive",
              keyedArchiveBytes({{2, owner}, {3, "Other nickname"}}));
    files.add(appDomain, documents("wxid_old") + "mmsetting.archive",
              keyedArchiveBytes({{2, "wxid_old"},
                                 {3, "老用户"},
                                 {19, "old_pub"},
                                 {51, "http://wx.qlogo.cn/mmhead/old/0"},
                                 {52, "http://wx.qlogo.cn/mmhead/old2/132"}}));
    files.add(appDomain, "Documents/" + std::string(32, '0') + "/mmsetting.archive",
              keyedArchiveBytes({{2, "wxid_zero"}}));
}

void writeOldAccount(SampleBackupFiles &files)
{
    SampleDatabase contacts(files.reserve(appDomain, documents("wxid_old") + "DB/WCDB_Contact.sqlite"));
    contacts.execute("CREATE TABLE Friend (userName TEXT, type INTEGER, certificationFlag INTEGER, dbContactHeadImage "
                     "BLOB, dbContactRemark BLOB);"
                     "INSERT INTO Friend VALUES('wxid_oldfriend', 3, 0, NULL, " +
                     sqlBlob(remarkBlob("老同学", "", "")) + ");");
    SampleDatabase messages(files.reserve(appDomain, documents("wxid_old") + "DB/MM.sqlite"));
    messages.execute(chatTableSql(chatHash("wxid_oldfriend"), texts(1, 3, "好久不见")));
}

void writeContacts(SampleBackupFiles &files)
{
    struct Row {
        std::string userName;
        int type;
        int certification;
        std::string headImage;
        std::string remark;
    };
    const auto blob = [](const std::string &bytes) { return bytes.empty() ? std::string("NULL") : sqlBlob(bytes); };
    const Row friends[] = {
        {"wxid_alice", 3, 0, headImageBlob("http://wx.qlogo.cn/mmhead/alice/132"),
         remarkBlob("Alice", "alice_pub", "小爱", "tag")},
        {"wxid_bob", 3, 0, headImageBlob("https://wx.qlogo.cn/mmhead/bob/132"), remarkBlob("Bob", "", "")},
        {"1@chatroom", 2, 0, headImageBlob("http://wx.qlogo.cn/mmhead/room/0"), remarkBlob("周末爬山群", "", "")},
        {"2@im.chatroom", 2, 0, "", ""},
        {"gh_news", 3, 0, "", remarkBlob("每日新闻", "", "")},
        {"wxid_cert", 3, 8, "", remarkBlob("认证服务号", "", "")},
        {"newsapp", 0, 0, "", ""},
        {"masssendapp", 0, 0, "", ""},
        {"filehelper", 0, 0, "", ""},
        {"fmessage", 0, 0, "", ""},
        {"notification_messages", 0, 0, "", ""},
        {"brandsessionholder_weapp", 0, 0, "", ""},
        {"brandsessionholder", 0, 0, "", ""},
        {"wxid_silent", 4, 0, "", ""},
        {"wxid_stranger", 4, 0, "", ""},
        {"o'neil", 3, 0, "", remarkBlob("O'Neil", "", "")},
    };
    std::string sql = "CREATE TABLE Friend (userName TEXT, type INTEGER, certificationFlag INTEGER, "
                      "dbContactHeadImage BLOB, dbContactRemark BLOB);"
                      "CREATE TABLE OpenIMContact (userName TEXT, type INTEGER, certificationFlag INTEGER, "
                      "dbContactHeadImage BLOB, dbContactRemark BLOB);";
    for (const Row &row : friends)
        sql += "INSERT INTO Friend VALUES(" + sqlText(row.userName) + ", " + std::to_string(row.type) + ", " +
               std::to_string(row.certification) + ", " + blob(row.headImage) + ", " + blob(row.remark) + ");";
    sql += "INSERT INTO OpenIMContact VALUES('x@openim', 3, 0, NULL, " + sqlBlob(remarkBlob("企业同事", "", "")) + ");";
    SampleDatabase(files.reserve(appDomain, documents(owner) + "DB/WCDB_Contact.sqlite")).execute(sql);
}

void writeMessageTables(SampleBackupFiles &files)
{
    std::vector<Message> alice = texts(1, 10, "你好");
    alice[2] = {3, "<msg><voicemsg length=\"2000\"/></msg>", 1, 34};
    alice[3] = {4, "<msg><img length=\"1024\"/></msg>", 1, 3};
    alice[4] = {5, "<msg><videomsg length=\"4096\"/></msg>", 1, 43};
    const std::string prefix = documents(owner);
    SampleDatabase mm(files.reserve(appDomain, prefix + "DB/MM.sqlite"));
    mm.execute(chatTableSql(chatHash("wxid_alice"), alice) + chatTableSql(chatHash("wxid_bob"), texts(1, 5, "Bob")) +
               chatTableSql(chatHash("wxid_stranger"), texts(1, 3, "加个好友")) +
               chatTableSql(chatHash(owner), texts(1, 2, "自言自语")) +
               chatTableSql(chatHash("1@chatroom"),
                            {{1, "wxid_alice:\n大家好"}, {2, "wxid_nobody:\n我是新来的"}, {3, "我也来了", 0}}) +
               chatTableSql(chatHash("2@im.chatroom"), texts(1, 2, "群消息")) +
               chatTableSql(chatHash("masssendapp"), texts(1, 1, "群发")) +
               chatTableSql(chatHash("filehelper"), texts(1, 2, "文件")) +
               chatTableSql(chatHash("wxid_recorded"), texts(1, 4, "旧对话")) +
               chatTableSql(chatHash("wxid_orphan"), texts(1, 2, "无主")) + chatTableSql(chatHash("o'neil"), {}) +
               chatTableSql(std::string(31, 'f'), texts(1, 1, "too short")));

    std::vector<Message> laterAlice = texts(8, 10, "你好");
    for (const Message &m : texts(20, 30, "晚上好"))
        laterAlice.push_back(m);
    SampleDatabase(files.reserve(appDomain, prefix + "DB/message_1.sqlite"))
        .execute(chatTableSql(chatHash("wxid_alice"), laterAlice));
    SampleDatabase(files.reserve(appDomain, prefix + "DB/message_2.sqlite"))
        .execute(chatTableSql(chatHash("wxid_alice"), texts(22, 25, "重复")));
    files.add(appDomain, prefix + "DB/message_3.sqlite", "this is no database");
    SampleDatabase(files.reserve(appDomain, prefix + "Brand/BrandMsg.db"))
        .execute(chatTableSql(chatHash("gh_news"), texts(1, 2, "今日要闻")) +
                 chatTableSql(chatHash("wxid_cert"), texts(1, 1, "服务通知")) +
                 chatTableSql(chatHash("newsapp"), texts(1, 2, "新闻")));
}

void writeFullTextIndex(SampleBackupFiles &files)
{
    SampleDatabase fts(files.reserve(appDomain, documents(owner) + "fts/fts_message.db"));
    fts.execute("CREATE TABLE fts_username_id (preCursorMesId INTEGER, nextCursorMesId INTEGER, tableid INTEGER, "
                "validflag INTEGER, usernameid INTEGER PRIMARY KEY, UsrName TEXT);"
                "CREATE TABLE fts_message_table_3_content (docid INTEGER PRIMARY KEY, c0usernameid, c1MesLocalID, "
                "c2CreateTime, c3Message, c4reservedInt, c5reservedText);"
                "CREATE TABLE fts5_message_table_1_content (id INTEGER PRIMARY KEY, c0, c1, c2, c3, c4, c5);"
                "CREATE TABLE fts5_message_table_2_content (id INTEGER PRIMARY KEY, c0, c1, c2, c3, c4, c5);"
                "CREATE TABLE fts5_rowid_index_table (tableId INTEGER, userNameId INTEGER, msgLocalId INTEGER);");
    fts.execute("INSERT INTO fts_username_id VALUES(2, 20, 3, 1, 2, 'wxid_alice');"
                "INSERT INTO fts_username_id VALUES(3, 9, 11, 1, 4, 'wxid_bob');"
                "INSERT INTO fts_username_id VALUES(2, 2, 3, 1, 5, 'o''neil');"
                "INSERT INTO fts_username_id VALUES(2, 8, 3, 1, 7, 'wxid_gone');");
    const auto entry = [](int docid, int user, int id, const std::string &text) {
        return "INSERT INTO fts_message_table_3_content VALUES(" + std::to_string(docid) + ", " + std::to_string(user) +
               ", " + std::to_string(id) + ", " + std::to_string(baseTime + 60 * id) + ", " + sqlText(text) +
               ", 0, NULL);";
    };
    const auto fts5 = [](int table, int rowid, int user, int id, const std::string &text) {
        return "INSERT INTO fts5_message_table_" + std::to_string(table) + "_content VALUES(" + std::to_string(rowid) +
               ", " + sqlText(text) + ", " + std::to_string(baseTime + 60 * id) + ", " + std::to_string(id) +
               ", 0, NULL, " + std::to_string(user) + ");INSERT INTO fts5_rowid_index_table VALUES(" +
               std::to_string(table + 10) + ", " + std::to_string(user) + ", " + std::to_string(id) + ");";
    };
    fts.execute("BEGIN;" + entry(1, 2, 1, "你好 1") + entry(2, 2, 2, "你好 2") + entry(3, 2, 11, "被删的第十一条") +
                entry(4, 2, 12, "索引里的第十二条") + entry(5, 2, 12, "索引里的第十二条") +
                entry(6, 2, 13, "索引里的第十三条") + entry(7, 2, 15, "索引里的第十五条") +
                entry(8, 2, 17, "被删的第十七条") + entry(9, 5, 1, "Hi from O'Neil") + entry(10, 99, 5, "谁的消息五") +
                entry(11, 99, 6, "谁的消息六") + entry(12, 99, 7, "谁的消息七") + entry(13, 99, 6, "谁的消息六又一条") +
                fts5(1, 1, 4, 6, "Bob six") + fts5(1, 2, 4, 7, "Bob seven") + fts5(1, 3, 4, 8, "Bob eight, deleted") +
                fts5(2, 1, 4, 9, "Bob nine") + "COMMIT;");
    // Deleted last, so that the rows stay in the free space.
    fts.execute("DELETE FROM fts_message_table_3_content WHERE docid IN (3, 8, 10, 11, 12, 13);"
                "DELETE FROM fts5_message_table_1_content WHERE id = 3;"
                "DELETE FROM fts5_rowid_index_table WHERE msgLocalId = 8 AND userNameId = 4;"
                "DELETE FROM fts_username_id WHERE usernameid = 7;");
}

void writeSessionRecords(SampleBackupFiles &files)
{
    const std::string folder = documents(owner) + "session/data/";
    int fileNumber = 0;
    const auto sessionFile = [&](const SessionRecordFields &fields, size_t nameLength = 30) {
        ++fileNumber;
        const std::string name =
            std::to_string(10 + fileNumber) + "/" + std::string(nameLength - 2, 'a') + std::to_string(10 + fileNumber);
        files.add(appDomain, folder + name, sessionRecordBytes(fields));
    };
    sessionFile({.user = "wxid_alice",
                 .alias = "alice_pub",
                 .nickname = "Alice",
                 .remark = "小爱",
                 .localId = 30,
                 .time = baseTime + 60 * 30,
                 .text = "晚上好 30"});
    sessionFile({.user = "wxid_alice", .localId = 31, .time = baseTime, .text = "a second file for alice"});
    sessionFile({.user = "wxid_recorded",
                 .nickname = "记录里的人",
                 .address = "http://wx.qlogo.cn/mmhead/rec/132",
                 .localId = 5,
                 .time = baseTime + 60 * 5,
                 .text = "最后一句"});
    sessionFile({.user = "1@chatroom",
                 .type = 2,
                 .localId = 4,
                 .time = baseTime + 60 * 4,
                 .sender = "wxid_bob",
                 .text = "记得带水"});
    sessionFile({.user = "brandsessionholder", .type = 0, .localId = 1, .time = baseTime, .text = "hidden"});
    sessionFile({.user = "wxid_toolong", .localId = 1, .time = baseTime, .text = "path of 90"}, 31);
    files.add(appDomain, folder + "zz/" + std::string(30, 'z'), std::string(9, '\x08'));
}

void writeLsmRecords(SampleBackupFiles &files)
{
    const auto record = [](const std::string &user, int id, const std::string &text, const std::string &sender = {}) {
        return sessionRecordBytes({.user = user,
                                   .localId = static_cast<std::uint64_t>(id),
                                   .time = static_cast<std::uint64_t>(baseTime + 60 * id),
                                   .sender = sender,
                                   .text = text});
    };
    const std::string content = lsmEntryBytes("wxid_alice", record("wxid_alice", 10, "你好 10")) +
                                lsmEntryBytes("wxid_alice", record("wxid_alice", 13, "记录里的第十三条")) +
                                lsmEntryBytes("wxid_alice", "") + lsmEntryBytes("wxid_alice", "not a record at all") +
                                lsmEntryBytes("wxid_alice", record("wxid_alice", 40, "记录里的第四十条")) +
                                lsmEntryBytes("wxid_alice", record("wxid_alice", 40, "repeated forty")) +
                                lsmEntryBytes("wxid_alice", record("wxid_alice", 41, "我发的第四十一条", owner)) +
                                lsmEntryBytes("wxid_lsmonly", record("wxid_lsmonly", 1, "只在记录里 1")) +
                                lsmEntryBytes("wxid_lsmonly", record("wxid_lsmonly", 2, "只在记录里 2")) +
                                lsmEntryBytes("wxid_alice", record("wxid_alice", 50, "cut off")).substr(0, 70);
    files.add(appDomain, documents(owner) + "session/lsm_data/level0/1.dat", content);
    files.add(appDomain, documents(owner) + "session/lsm_data/other/1.dat",
              lsmEntryBytes("wxid_other", record("wxid_other", 1, "ignored")));
}

void writeMedia(SampleBackupFiles &files)
{
    const std::string prefix = documents(owner);
    const std::string alice = chatHash("wxid_alice");
    files.add(appDomain, prefix + "Audio/" + alice + "/3.aud", std::string("\x02#!SILK_V3", 10) + std::string(40, 'v'));
    files.add(appDomain, prefix + "Img/" + alice + "/4.pic", pictureBytes(QColor(38, 154, 243), "JPG"));
    files.add(appDomain, prefix + "Img/" + alice + "/4.pic_thum", pictureBytes(QColor(38, 154, 243)));
    files.add(appDomain, prefix + "Video/" + alice + "/5.mp4",
              std::string("\0\0\0\x18"
                          "ftypmp42",
                          12));
    files.add(appDomain, prefix + "Video/" + alice + "/5.video_thum", pictureBytes(QColor(255, 137, 87)));

    const std::string heads = "share/" + chatHash(owner) + "/session/headImg/";
    files.add(groupDomain, heads + chatHash(owner) + ".pic", headPictureBytes(QColor(90, 180, 90)));
    files.add(groupDomain, heads + alice + ".pic", headPictureBytes(QColor(200, 90, 160)));
    files.add(groupDomain, heads + chatHash("wxid_bob") + ".pic", "no picture here");
}

std::vector<std::int16_t> toneSamples(int rate, double seconds)
{
    std::vector<std::int16_t> samples(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope = std::min(1.0, std::min(t, seconds - t) * 8);
        samples[i] = static_cast<std::int16_t>(9000 * envelope * std::sin(2 * M_PI * (220 + 60 * std::sin(3 * t)) * t));
    }
    return samples;
}

/// One message of the demo: its local ID, its kind and text, and who sent it.
struct DemoMessage {
    int id;
    int type;
    std::string text;
    int des = 1;
};

const std::string demoOwner = "wxid_lin";

void writeDemoConversation(SampleBackupFiles &files, SampleDatabase &db, const std::string &peer,
                           const std::vector<DemoMessage> &messages)
{
    std::vector<Message> rows;
    for (const DemoMessage &m : messages)
        rows.push_back({m.id, m.text, m.des, m.type});
    db.execute(chatTableSql(chatHash(peer), rows));
    const std::string prefix = documents(demoOwner);
    const std::string hash = chatHash(peer);
    for (const DemoMessage &m : messages) {
        const std::string id = std::to_string(m.id);
        if (m.type == 3) {
            files.add(appDomain, prefix + "Img/" + hash + "/" + id + ".pic", pictureBytes(QColor(120, 170, 90), "JPG"));
            files.add(appDomain, prefix + "Img/" + hash + "/" + id + ".pic_thum", pictureBytes(QColor(120, 170, 90)));
        } else if (m.type == 34) {
            files.add(appDomain, prefix + "Audio/" + hash + "/" + id + ".aud",
                      SilkVoice::encode(toneSamples(16000, 2.5), 16000));
        } else if (m.type == 43) {
            files.add(appDomain, prefix + "Video/" + hash + "/" + id + ".video_thum",
                      pictureBytes(QColor(255, 137, 87)));
        }
    }
}

} // namespace

void writeDemoChats(const std::string &backupFolder)
{
    SampleBackupFiles files(backupFolder);
    const std::string prefix = documents(demoOwner);
    files.add(appDomain, "Documents/MMappedKV/mmsetting.archive." + demoOwner,
              mmkvBytes({{"88", "林小满"}, {"87", "lin_xiaoman"}, {"headimgurl", ""}}, 8));

    std::string contacts = "CREATE TABLE Friend (userName TEXT, type INTEGER, certificationFlag INTEGER, "
                           "dbContactHeadImage BLOB, dbContactRemark BLOB);";
    const struct {
        const char *userName;
        int type;
        int certification;
        const char *nickname;
        const char *remark;
    } friends[] = {{"wxid_mom", 3, 0, "林妈妈", "妈妈"},  {"wxid_zhangwei", 3, 0, "张伟", "张伟（市场部）"},
                   {"wxid_chen", 3, 0, "陈晓", ""},       {"20211002@chatroom", 2, 0, "周末爬山群", ""},
                   {"gh_weather", 3, 24, "城市天气", ""}, {"filehelper", 0, 0, "", ""}};
    for (const auto &f : friends)
        contacts += "INSERT INTO Friend VALUES(" + sqlText(f.userName) + ", " + std::to_string(f.type) + ", " +
                    std::to_string(f.certification) + ", NULL, " + sqlBlob(remarkBlob(f.nickname, "", f.remark)) + ");";
    SampleDatabase(files.reserve(appDomain, prefix + "DB/WCDB_Contact.sqlite")).execute(contacts);

    SampleDatabase messages(files.reserve(appDomain, prefix + "DB/MM.sqlite"));
    writeDemoConversation(
        files, messages, "wxid_mom",
        {{1, 1, "周末回家吃饭吗？"},
         {2, 1, "回的，周六中午到", 0},
         {3, 3, "<msg><img length=\"20480\" hdlength=\"81920\"/></msg>"},
         {4, 1, "阳台的花开了，好看吧"},
         {5, 34, "<msg><voicemsg voicelength=\"2500\" length=\"4096\"/></msg>"},
         {6, 47, "<msg><emoji md5=\"0f1e2d3c4b5a69788796a5b4c3d2e1f0\" type=\"2\"/></msg>", 0},
         {8, 48, "<msg><location x=\"30.2741\" y=\"120.1551\" label=\"杭州市西湖区\" poiname=\"西湖\"/></msg>"},
         {9, 1, "到了给我打电话", 1},
         {10, 43, "<msg><videomsg length=\"512000\" playlength=\"6\" fromusername=\"wxid_mom\"/></msg>"}});
    writeDemoConversation(files, messages, "wxid_zhangwei",
                          {{1, 1, "下午的会改到三点了"},
                           {2, 1, "收到", 0},
                           {3, 49, "<msg><appmsg><title>第三季度市场报告.pdf</title><type>6</type></appmsg></msg>"},
                           {4, 49,
                            "<msg><appmsg><title>微信转账</title><type>2000</type><wcpayinfo><feedesc>￥88.00</feedesc>"
                            "</wcpayinfo></appmsg></msg>",
                            0},
                           {5, 42, "<msg username=\"wxid_chen\" nickname=\"陈晓\"/>"},
                           {6, 10000, "你已添加了张伟，现在可以开始聊天了。"}});
    writeDemoConversation(
        files, messages, "20211002@chatroom",
        {{1, 10000, "\"林小满\"邀请\"陈晓\"加入了群聊"},
         {2, 1, "wxid_chen:\n这周六去爬北高峰？"},
         {3, 1, "wxid_zhangwei:\n好啊，早上八点灵隐寺门口"},
         {4, 1, "我带水和面包", 0},
         {5, 3, "wxid_chen:\n<msg><img length=\"30720\"/></msg>"},
         {6, 49, "wxid_zhangwei:\n<msg><appmsg><title>周末天气预报</title><type>5</type></appmsg></msg>"}});
    writeDemoConversation(files, messages, "filehelper", {{1, 1, "护照号和航班信息，备忘", 0}});
    writeDemoConversation(files, messages, "gh_weather", {{1, 1, "明天多云转晴，15到23度，适宜出行"}});

    // Deleted messages: the index still has them, and the last of them is in a session record.
    SampleDatabase fts(files.reserve(appDomain, prefix + "fts/fts_message.db"));
    fts.execute("CREATE TABLE fts_username_id (preCursorMesId INTEGER, nextCursorMesId INTEGER, tableid INTEGER, "
                "validflag INTEGER, usernameid INTEGER PRIMARY KEY, UsrName TEXT);"
                "CREATE TABLE fts_message_table_2_content (docid INTEGER PRIMARY KEY, c0usernameid, c1MesLocalID, "
                "c2CreateTime, c3Message, c4reservedInt, c5reservedText);"
                "INSERT INTO fts_username_id VALUES(2, 12, 2, 1, 2, 'wxid_mom');"
                "INSERT INTO fts_message_table_2_content VALUES(1, 2, 7, " +
                std::to_string(baseTime + 60 * 7) +
                ", '别忘了带伞，晚上有雨', 0, NULL);"
                "INSERT INTO fts_message_table_2_content VALUES(2, 2, 11, " +
                std::to_string(baseTime + 60 * 11) + ", '到家了，早点休息', 0, NULL);");
    files.add(appDomain, prefix + "session/data/a1/" + std::string(28, 'b') + "01",
              sessionRecordBytes({.user = "wxid_mom",
                                  .nickname = "林妈妈",
                                  .remark = "妈妈",
                                  .localId = 12,
                                  .time = static_cast<std::uint64_t>(baseTime + 60 * 12),
                                  .text = "下次回来提前说"}));

    const std::string heads = "share/" + chatHash(demoOwner) + "/session/headImg/";
    files.add(groupDomain, heads + chatHash(demoOwner) + ".pic", headPictureBytes(QColor(38, 154, 243)));
    files.add(groupDomain, heads + chatHash("wxid_mom") + ".pic", headPictureBytes(QColor(230, 120, 140)));
    files.add(groupDomain, heads + chatHash("wxid_zhangwei") + ".pic", headPictureBytes(QColor(90, 160, 120)));
}

void writeChatVolume(const std::string &backupFolder, int conversations, int messagesPerConversation, int deletedEvery,
                     const std::string &headImageAddress)
{
    constexpr int databasesUsed = 4;
    const std::string account = "wxid_bulk";
    const std::string prefix = documents(account);
    SampleBackupFiles files(backupFolder);
    files.add(appDomain, "Documents/MMappedKV/mmsetting.archive." + account, mmkvBytes({{"88", "忙碌的人"}}, 0));

    std::string contacts = "CREATE TABLE Friend (userName TEXT, type INTEGER, certificationFlag INTEGER, "
                           "dbContactHeadImage BLOB, dbContactRemark BLOB);BEGIN;";
    for (int peer = 0; peer < conversations; ++peer)
        contacts += "INSERT INTO Friend VALUES('wxid_peer" + std::to_string(peer) + "', 3, 0, " +
                    (headImageAddress.empty() ? std::string("NULL")
                                              : sqlBlob(headImageBlob(headImageAddress + std::to_string(peer)))) +
                    ", " + sqlBlob(remarkBlob("朋友" + std::to_string(peer), "", "")) + ");";
    SampleDatabase(files.reserve(appDomain, prefix + "DB/WCDB_Contact.sqlite")).execute(contacts + "COMMIT;");

    std::vector<std::unique_ptr<SampleDatabase>> databases;
    databases.push_back(std::make_unique<SampleDatabase>(files.reserve(appDomain, prefix + "DB/MM.sqlite")));
    for (int n = 1; n < databasesUsed; ++n)
        databases.push_back(std::make_unique<SampleDatabase>(
            files.reserve(appDomain, prefix + "DB/message_" + std::to_string(n) + ".sqlite")));
    SampleDatabase fts(files.reserve(appDomain, prefix + "fts/fts_message.db"));
    fts.execute("CREATE TABLE fts_username_id (preCursorMesId INTEGER, nextCursorMesId INTEGER, tableid INTEGER, "
                "validflag INTEGER, usernameid INTEGER PRIMARY KEY, UsrName TEXT);"
                "CREATE TABLE fts_message_table_2_content (docid INTEGER PRIMARY KEY, c0usernameid, c1MesLocalID, "
                "c2CreateTime, c3Message, c4reservedInt, c5reservedText);");

    std::string ftsRows = "BEGIN;";
    std::string deletions = "BEGIN;";
    std::int64_t docid = 0;
    for (int peer = 0; peer < conversations; ++peer) {
        const std::string name = "wxid_peer" + std::to_string(peer);
        const int userId = peer + 2;
        ftsRows += "INSERT INTO fts_username_id VALUES(2, " + std::to_string(messagesPerConversation) + ", 2, 1, " +
                   std::to_string(userId) + ", " + sqlText(name) + ");";
        // Each conversation's IDs are split over the databases, as the app moves on to a new one.
        const int perDatabase = (messagesPerConversation + databasesUsed - 1) / databasesUsed;
        std::vector<Message> live;
        for (int id = 1; id <= messagesPerConversation; ++id) {
            const std::string text = "第" + std::to_string(id) + "条消息，来自" + name;
            ++docid;
            ftsRows += "INSERT INTO fts_message_table_2_content VALUES(" + std::to_string(docid) + ", " +
                       std::to_string(userId) + ", " + std::to_string(id) + ", " + std::to_string(baseTime + 60 * id) +
                       ", " + sqlText(text) + ", 0, NULL);";
            const bool deleted = id % deletedEvery == 0;
            if (deleted && (id / deletedEvery) % 2 == 0)
                deletions += "DELETE FROM fts_message_table_2_content WHERE docid = " + std::to_string(docid) + ";";
            if (!deleted)
                live.push_back({id, text, id % 2});
            if (id % perDatabase == 0 || id == messagesPerConversation) {
                databases[static_cast<size_t>((id - 1) / perDatabase)]->execute(
                    "BEGIN;" + chatTableSql(chatHash(name), live) + "COMMIT;");
                live.clear();
            }
        }
    }
    fts.execute(ftsRows + "COMMIT;");
    fts.execute(deletions + "COMMIT;");
}

std::string chatHash(const std::string &userName)
{
    return Md5(userName).hexDigest();
}

void writeChatTestAccount(const std::string &backupFolder)
{
    SampleBackupFiles files(backupFolder);
    writeProfiles(files);
    writeOldAccount(files);
    writeContacts(files);
    writeMessageTables(files);
    writeFullTextIndex(files);
    writeSessionRecords(files);
    writeLsmRecords(files);
    writeMedia(files);
}
