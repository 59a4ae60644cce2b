#include "tools/sample_backup/voice_memos_writer.h"

#include "tools/sample_backup/backup_writer.h"
#include "tools/sample_backup/media_files.h"
#include "tools/sample_backup/property_lists.h"
#include "tools/sample_backup/sample_database.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view domain = "MediaDomain";

constexpr const char *schema = R"sql(
CREATE TABLE ZCLOUDRECORDING ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZFLAGS INTEGER, ZFOLDER INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZEVICTIONDATE TIMESTAMP, ZLOCALDURATION FLOAT, ZCUSTOMLABEL VARCHAR, ZENCRYPTEDTITLE VARCHAR, ZPATH VARCHAR, ZUNIQUEID VARCHAR );
CREATE TABLE ZFOLDER ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCOUNTOFRECORDINGS INTEGER, ZRANK INTEGER, ZENCRYPTEDNAME VARCHAR, ZUUID VARCHAR );
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
)sql";

constexpr int recordingEntity = 1;

constexpr std::array<std::optional<std::string_view>, 6> labels = {
    "新录音", "Lecture 3 – databases", "会议录音 🎙️", std::nullopt, "Piano practice", "宝宝第一次叫妈妈"};
constexpr std::array<double, 6> durations = {12.3, 3725.0, 59.9, 12.0, 431.6, 8.5};

constexpr std::int64_t appleEpochFromUnix = 978307200;
constexpr std::int64_t chinaOffset = 8 * 3600;
constexpr std::int64_t secondsPerDay = 86400;

// The recording's file name: its local start time and a number, as the app names it.
std::string recordingName(std::int64_t date, int index)
{
    const std::int64_t local = date + appleEpochFromUnix + chinaOffset;
    const std::chrono::sys_days day{std::chrono::days{local / secondsPerDay}};
    const std::chrono::year_month_day ymd{day};
    const int secondsOfDay = static_cast<int>(local % secondsPerDay);
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02u%02u %02d%02d%02d-%08X.m4a", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), secondsOfDay / 3600, secondsOfDay / 60 % 60, secondsOfDay % 60,
                  0x4F2A1B3Cu + unsigned(index));
    return text;
}

} // namespace

std::vector<SampleVoiceMemo> writeVoiceMemos(BackupWriter &backup, int count)
{
    backup.addDirectory(domain, "Media/Recordings");
    SampleDatabase db(backup.addFileToWrite(domain, "Media/Recordings/CloudRecordings.db"));
    db.execute(schema);
    std::vector<SampleVoiceMemo> memos;
    SampleStatement insert(db, "INSERT INTO ZCLOUDRECORDING (Z_ENT, Z_OPT, ZFLAGS, ZDATE, ZDURATION, ZLOCALDURATION, "
                               "ZCUSTOMLABEL, ZPATH, ZUNIQUEID) VALUES (?, 1, 0, ?, ?, ?, ?, ?, ?)");
    db.inTransaction([&] {
        std::int64_t date = sampleBackupTime - 7200;
        for (int i = 0; i < count; ++i) {
            date -= 3600 * 7 + 97 * i;
            const std::optional<std::string_view> label = labels[static_cast<std::size_t>(i) % labels.size()];
            const double duration = durations[static_cast<std::size_t>(i) % durations.size()];
            const std::string name = recordingName(date, i);
            SampleVoiceMemo memo{label ? std::string(*label) : "-", date, duration, {}, 0};
            // The third recording lives in iCloud only; the others are stored, of sizes that show in KB and in MB.
            if (i != 2) {
                const std::uint32_t size = i == 1 ? 1572864 : 2048 + 512 * static_cast<std::uint32_t>(i % 8);
                const std::string audio = sampleRecording(static_cast<std::uint32_t>(i), size);
                memo.fileId = backup.addFile(domain, "Media/Recordings/" + name, audio);
                memo.fileSize = audio.size();
            }
            insert.run({recordingEntity, static_cast<double>(date) + 0.5, duration, duration, label, name,
                        BackupWriter::uuidFor(name)});
            memos.push_back(std::move(memo));
        }
    });
    return memos;
}
