#include "tools/sample_backup/call_history_writer.h"

#include "tools/sample_backup/address_book_writer.h"
#include "tools/sample_backup/backup_writer.h"
#include "tools/sample_backup/property_lists.h"
#include "tools/sample_backup/sample_database.h"
#include "tools/sample_backup/sample_random.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

namespace {

constexpr const char *schema = R"sql(
CREATE TABLE ZCALLRECORD ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZANSWERED INTEGER, ZCALLTYPE INTEGER, ZDISCONNECTED_CAUSE INTEGER, ZFACE_TIME_DATA INTEGER, ZNUMBER_AVAILABILITY INTEGER, ZORIGINATED INTEGER, ZREAD INTEGER, ZJUNKCONFIDENCE INTEGER, ZJUNKIDENTIFICATIONCATEGORY INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR, ZDEVICE_ID VARCHAR, ZISO_COUNTRY_CODE VARCHAR, ZLOCATION VARCHAR, ZNAME VARCHAR, ZSERVICE_PROVIDER VARCHAR, ZUNIQUE_ID VARCHAR );
CREATE INDEX ZCALLRECORD_ZDATE_INDEX ON ZCALLRECORD (ZDATE);
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
)sql";

constexpr std::string_view telephony = "com.apple.Telephony";
constexpr std::string_view faceTime = "com.apple.FaceTime";
constexpr int callRecordEntity = 2;
constexpr int phoneCallType = 1, faceTimeVideoType = 8;

constexpr std::array<std::string_view, 6> places = {
    "北京", "上海", "广东 广州", "浙江 杭州", "<<RecentsNumberLocationNotFound>>", "美国"};

/// The number as the address book names it: by the exact text, else for a long number by its spaced form.
class CallerNames
{
public:
    explicit CallerNames(const std::vector<SamplePerson> &people)
    {
        for (const SamplePerson &person : people)
            if (!person.deleted)
                for (const SamplePhone &phone : person.phones)
                    m_byShownNumber.emplace(phone.shown, contactName(person));
    }

    [[nodiscard]] std::string nameOf(const std::string &number) const
    {
        if (const auto found = m_byShownNumber.find(number); found != m_byShownNumber.end())
            return found->second;
        // The address book searches the spaced form as a part of its values; no shown number of these people holds
        // another one, so the whole value is the part.
        if (number.size() > 10)
            if (const auto found = m_byShownNumber.find(spaced(number)); found != m_byShownNumber.end())
                return found->second;
        return "-";
    }

private:
    // The 3-4-4 grouping of a Chinese mobile number, and its international form.
    static std::string spaced(std::string number)
    {
        for (std::size_t position :
             number[0] == '+' ? std::vector<std::size_t>{3, 8, 13} : std::vector<std::size_t>{3, 8})
            if (position < number.size())
                number.insert(position, " ");
        return number;
    }

    std::unordered_map<std::string, std::string> m_byShownNumber;
};

struct CallPlan {
    SampleCall call;
    std::optional<std::string> storedName;
    std::optional<std::string> storedLocation;
    bool faceTime = false;
};

// The number in one of the forms a call log keeps: as the contact shows it, national digits, or international.
std::string numberForm(const SamplePhone &phone, std::uint32_t form)
{
    switch (form) {
    case 0: return phone.shown;
    case 1: return phone.digits;
    default: return phone.digits.size() == 11 ? "+86" + phone.digits : phone.digits;
    }
}

} // namespace

std::vector<SampleCall> writeCallHistory(BackupWriter &backup, const std::vector<SamplePerson> &people, int count)
{
    backup.addDirectory("HomeDomain", "Library/CallHistoryDB");
    SampleDatabase db(backup.addFileToWrite("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata"));
    db.execute(schema);
    const CallerNames names(people);
    SampleRandom random(4242);

    std::vector<const SamplePhone *> phones;
    for (const SamplePerson &person : people)
        for (const SamplePhone &phone : person.phones)
            phones.push_back(&phone);

    std::vector<SampleCall> calls;
    SampleStatement insert(db,
                           "INSERT INTO ZCALLRECORD (Z_ENT, Z_OPT, ZANSWERED, ZCALLTYPE, ZFACE_TIME_DATA, "
                           "ZNUMBER_AVAILABILITY, ZORIGINATED, ZREAD, ZDATE, ZDURATION, ZADDRESS, ZISO_COUNTRY_CODE, "
                           "ZLOCATION, ZNAME, ZSERVICE_PROVIDER, ZUNIQUE_ID) "
                           "VALUES (?, 1, ?, ?, NULL, 0, ?, 1, ?, ?, ?, 'cn', ?, ?, ?, ?)");
    db.inTransaction([&] {
        std::int64_t date = sampleBackupTime - 3600;
        for (int i = 0; i < count; ++i) {
            date -= 600 + random.below(86400);
            const bool stranger = phones.empty() || random.chance(20);
            const std::string number =
                stranger ? strangerNumber(i) : numberForm(*phones[random.below(phones.size())], random.below(3));
            const bool isFaceTime = random.chance(8);
            const bool outgoing = random.chance(45);
            const bool unanswered = random.chance(15);
            const double duration =
                unanswered ? 0.0
                           : (i % 10 == 0 ? 3600.0 + random.below(4000) : random.below(1800) + random.below(10) / 10.0);
            // A few calls keep the name the caller's network sent, and a few the place of the number.
            const std::optional<std::string> storedName =
                i % 17 == 5 ? std::optional<std::string>("快递小哥") : std::nullopt;
            std::optional<std::string> location;
            if (random.chance(60))
                location = std::string(places[random.below(places.size())]);

            SampleCall call;
            call.type = isFaceTime ? SampleCallType::FaceTime
                                   : (outgoing ? SampleCallType::Outgoing : SampleCallType::Incoming);
            call.number = number;
            call.duration = duration;
            call.date = date;
            call.name = storedName ? *storedName : names.nameOf(number);
            call.location = !location || location->starts_with("<") ? "0" : *location;
            // Dates keep a fraction of a second, as the phone writes them.
            insert.run({callRecordEntity, unanswered ? 0 : 1, isFaceTime ? faceTimeVideoType : phoneCallType,
                        outgoing ? 1 : 0, static_cast<double>(date) + 0.25, duration, number, location, storedName,
                        isFaceTime ? faceTime : telephony, BackupWriter::fileIdOf("call", std::to_string(i))});
            calls.push_back(std::move(call));
        }
        db.execute("INSERT INTO Z_PRIMARYKEY VALUES (2, 'CallRecord', 0, " + std::to_string(count) + ")");
    });
    return calls;
}
