#include "ios_device/backup/backup_exchange.h"
#include "ios_device/util/c_error.h"
#include "tests/ios_device/phone_link.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace {

const std::string udid = "00008030-001A2C3E0E38802E";

std::string item(std::string_view bytes)
{
    return bigEndianLength(static_cast<uint32_t>(bytes.size())) + std::string(bytes);
}

std::string block(char code, std::string_view bytes)
{
    return bigEndianLength(static_cast<uint32_t>(bytes.size() + 1)) + code + std::string(bytes);
}

const std::string endOfFile("\0\0\0\1\0", 5);
const std::string endOfList(4, '\0');

plist::Array request(const char *name, plist::Array parameters = {})
{
    plist::Array message{std::string(name)};
    message.insert(message.end(), parameters.begin(), parameters.end());
    return message;
}

plist::Array finalResponse(plist::Dictionary fields)
{
    fields["MessageName"] = std::string("Response");
    return {std::string("DLMessageProcessMessage"), fields};
}

// A computer serving one backup into a temporary folder, and the phone's side of the connection.
class BackupExchange : public ::testing::Test
{
protected:
    BackupExchange()
        : target(folder.path("backups"), udid, udid),
          exchange(*link.computer, target, [this](double p) { reported.push_back(p); })
    {
        util::create_directories(target.directory());
    }

    // The phone's status reply to the last request.
    static plist::Array reply(message_channel &phone)
    {
        plist::Array answer;
        if (!phone.receive_plist_array(answer))
            throw std::runtime_error("no reply");
        return answer;
    }

    uint32_t runFailure()
    {
        try {
            exchange.BackupCommandHandle();
        } catch (const CError &error) {
            lastError = error.what();
            lastSubCode = error.sub_code();
            return error.code();
        } catch (const util::interrupt::thread_interrupted &interrupted) {
            return static_cast<uint32_t>(interrupted.reasons);
        }
        return 0;
    }

    std::string stored(const std::string &name) const { return readFile(target.directory() + "/" + name); }

    TempFolder folder;
    PhoneLink link;
    backup_target target;
    std::vector<double> reported;
    backup_exchange exchange;
    std::string lastError;
    int32_t lastSubCode = 0;
};

} // namespace

TEST_F(BackupExchange, AFullExchangeStoresEveryFileByteForByte)
{
    const std::string large(70000, 'L');
    std::string uploaded;
    plist::Array listing;
    link.script([&](message_channel &phone) {
        phone.send_plist_array_binary(request("DLMessageGetFreeDiskSpace", {0.5}));
        reply(phone);
        phone.send_plist_array_binary(request("DLMessageCreateDirectory", {udid + "/0a", 1.5, std::string("x")}));
        reply(phone);
        phone.send_plist_array_binary(request("DLMessageUploadFiles", {plist::Array{}, 2.5}));
        phone.send_bytes(item("d1") + item(udid + "/0a/empty") + block('\x0C', "") + endOfFile);
        phone.send_bytes(item("d2") + item(udid + "/0a/大文件") + block('\x0C', large.substr(0, 40000)) +
                         block('\x0C', large.substr(40000)) + endOfFile);
        phone.send_bytes(item("d3") + item(udid + "/0a/stale") + block('\x0C', "stale") + endOfFile);
        phone.send_bytes(item("d4") + item(udid + "/0a/fresh") + block('\x0C', "fresh") + endOfFile);
        phone.send_bytes(item("d5") + item(udid + "/0a/gone") + block('\x0C', "x") + endOfFile + endOfList);
        reply(phone);
        phone.send_plist_array_binary(
            request("DLMessageMoveItems", {plist::Dictionary{{udid + "/0a/fresh", udid + "/0a/stale"}}}));
        reply(phone);
        phone.send_plist_array_binary(
            request("DLMessageRemoveItems", {plist::Array{udid + "/0a/gone", udid + "/none"}}));
        reply(phone);
        phone.send_plist_array_binary(request("DLContentsOfDirectory", {udid + "/0a", std::string("x")}));
        listing = reply(phone);
        phone.send_plist_array_binary(request("DLMessageDownloadFiles", {plist::Array{udid + "/0a/大文件"}}));
        const std::string path = udid + "/0a/大文件";
        (void)phone.receive_bytes(4 + path.size());
        for (const size_t size : {32768, 32768, 4464}) {
            EXPECT_EQ(phone.receive_bytes(5), bigEndianLength(static_cast<uint32_t>(size + 1)) + '\x0C');
            uploaded += phone.receive_bytes(size);
        }
        EXPECT_EQ(phone.receive_bytes(9), endOfFile + endOfList);
        reply(phone);
        phone.send_plist_array_binary(finalResponse({{"ErrorCode", int64_t{0}}}));
    });
    exchange.BackupCommandHandle();
    link.finishScript();

    EXPECT_EQ(stored("0a/empty"), "");
    EXPECT_EQ(stored("0a/大文件"), large);
    EXPECT_EQ(stored("0a/stale"), "fresh");
    EXPECT_FALSE(std::filesystem::exists(target.directory() + "/0a/fresh"));
    EXPECT_FALSE(std::filesystem::exists(target.directory() + "/0a/gone"));
    EXPECT_EQ(uploaded, large);
    EXPECT_EQ(reported, (std::vector<double>{0.5, 1.5, 2.5}));
    ASSERT_EQ(listing.size(), 4u);
    const auto &entries = boost::any_cast<const plist::Dictionary &>(listing[3]);
    EXPECT_EQ(entries.size(), 3u);
    const auto &big = boost::any_cast<const plist::Dictionary &>(entries.at("大文件"));
    EXPECT_EQ(boost::any_cast<int64_t>(big.at("DLFileSize")), 70000);
    EXPECT_TRUE(boost::any_cast<std::string>(big.at("DLFileModificationDate")).ends_with("Z"));
}

TEST_F(BackupExchange, TheBarOnlyTakesProgressBetweenNoneAndAll)
{
    // What the phone says it has done: past the end, below nothing, and no number at all.
    const double said[] = {250.0, -40.0, std::nan(""), std::numeric_limits<double>::infinity(), 37.5, 100.0};
    link.script([&](message_channel &phone) {
        phone.send_plist_array_binary(request("DLMessageGetFreeDiskSpace", {0.5}));
        reply(phone);
        for (const double percent : said) {
            phone.send_plist_array_binary(request("DLMessageCreateDirectory", {udid + "/0a", percent}));
            reply(phone);
        }
        phone.send_plist_array_binary(finalResponse({{"ErrorCode", int64_t{0}}}));
    });
    exchange.BackupCommandHandle();
    link.finishScript();
    EXPECT_EQ(reported, (std::vector<double>{0.5, 100.0, 0.0, 37.5, 100.0}));
    EXPECT_EQ(exchange.progress(), 100.0);
}

TEST_F(BackupExchange, AnErrorBlockEndsItsFileAndTheNextIsStoredWhole)
{
    link.script([&](message_channel &phone) {
        phone.send_plist_array_binary(request("DLMessageUploadFiles", {plist::Array{}}));
        phone.send_bytes(item("d1") + item(udid + "/broken") + block('\x0C', "part") + block('\x0B', "lost") +
                         endOfFile);
        phone.send_bytes(item("d2") + item(udid + "/after") + block('\x0B', "x") + item("d") + item(udid + "/third") +
                         block('\x0C', "whole") + endOfFile + endOfList);
        reply(phone);
        phone.send_plist_array_binary(finalResponse({}));
    });
    exchange.BackupCommandHandle();
    EXPECT_EQ(stored("broken"), "part");
    EXPECT_EQ(stored("after"), "");
    EXPECT_EQ(stored("third"), "whole");
}

TEST_F(BackupExchange, AMissingFileIsReportedInBand)
{
    std::string sent;
    link.script([&](message_channel &phone) {
        phone.send_plist_array_binary(
            request("DLMessageDownloadFiles", {plist::Array{udid + "/missing", udid + "/never"}}));
        sent = phone.receive_bytes(4 + udid.size() + 8 + 5 + 25 + 4);
        const plist::Array status = reply(phone);
        EXPECT_EQ(boost::any_cast<int64_t>(status.at(1)), -13);
        EXPECT_EQ(boost::any_cast<std::string>(status.at(2)), "Multi status");
        phone.send_plist_array_binary(finalResponse({}));
    });
    exchange.BackupCommandHandle();
    link.finishScript();
    EXPECT_EQ(sent, item(udid + "/missing") + block('\x06', "No such file or directory") + endOfList);
}

TEST_F(BackupExchange, EveryBrokenEndingIsAFailure)
{
    struct Case {
        const char *name;
        std::function<void(PhoneLink &)> phone;
        uint32_t code;
        int32_t subCode;
    };
    const Case cases[] = {
        {"disk full reported",
         [](PhoneLink &l) {
             l.phone->send_plist_array_binary(
                 finalResponse({{"ErrorCode", int64_t{105}}, {"ErrorDescription", std::string("full")}}));
         },
         error_code::device_reported, 105},
        {"error without description",
         [](PhoneLink &l) {
             l.phone->send_plist_array_binary(finalResponse({{"ErrorCode", int64_t{212}}}));
         },
         error_code::device_reported, 212},
        {"closed socket", [](PhoneLink &l) { l.hangUp(); }, error_code::receive_failed, 0},
        {"garbage frame", [](PhoneLink &l) { l.phone->send_message("garbage"); }, error_code::receive_failed, 0},
        {"empty frame", [](PhoneLink &l) { l.phone->send_message(""); }, error_code::receive_failed, 0},
        {"unknown command", [](PhoneLink &l) { l.phone->send_plist_array_binary(request("DLMessageFly")); },
         error_code::protocol_unsupported, 0},
        {"final message without dictionary",
         [](PhoneLink &l) { l.phone->send_plist_array_binary(request("DLMessageProcessMessage")); },
         error_code::protocol_unsupported, 0},
        {"malformed request", [](PhoneLink &l) { l.phone->send_plist_array_binary(request("DLMessageMoveItems")); },
         error_code::protocol_unsupported, 0},
        {"bad block code",
         [](PhoneLink &l) {
             l.phone->send_plist_array_binary(request("DLMessageUploadFiles"));
             l.phone->send_bytes(item("d") + item(udid + "/f") + block('\x07', "x"));
         },
         error_code::protocol_unsupported, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PhoneLink other;
        backup_exchange fresh(*other.computer, target, nullptr);
        c.phone(other);
        uint32_t code = 0;
        try {
            fresh.BackupCommandHandle();
        } catch (const CError &error) {
            code = error.code();
            EXPECT_EQ(error.sub_code(), c.subCode);
            if (c.subCode == 212) {
                EXPECT_STREQ(error.what(), "unknown error");
            }
        }
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(BackupExchange, AFailingDiskWriteEndsTheBackup)
{
    std::filesystem::create_symlink("/dev/full", target.directory() + "/full");
    link.script([&](message_channel &phone) {
        phone.send_plist_array_binary(request("DLMessageUploadFiles"));
        phone.send_bytes(item("d") + item(udid + "/full") + block('\x0C', "data") + endOfFile + endOfList);
    });
    EXPECT_EQ(runFailure(), error_code::device_reported);
    EXPECT_EQ(lastSubCode, 105);
}

TEST_F(BackupExchange, HostilePathsNeverLeaveTheBackup)
{
    const std::string outside = folder.write("outside/victim", "keep");
    const std::string climbs[] = {"../outside/victim", "..\\outside\\victim", udid + "/../../outside/victim",
                                  "x/" + udid + "/../../outside/victim"};
    for (const std::string &path : climbs) {
        SCOPED_TRACE(path);
        const plist::Array requests[] = {
            request("DLMessageCreateDirectory", {path, std::string("x")}),
            request("DLMessageMoveItems", {plist::Dictionary{{udid + "/a", path}}}),
            request("DLMessageMoveItems", {plist::Dictionary{{path, udid + "/a"}}}),
            request("DLMessageRemoveItems", {plist::Array{path}}),
            request("DLMessageDownloadFiles", {plist::Array{path}}),
            request("DLContentsOfDirectory", {path, std::string("x")}),
        };
        for (const plist::Array &message : requests) {
            PhoneLink other;
            backup_exchange fresh(*other.computer, target, nullptr);
            other.phone->send_plist_array_binary(message);
            EXPECT_THROW(fresh.BackupCommandHandle(), CError);
        }
        PhoneLink upload;
        backup_exchange fresh(*upload.computer, target, nullptr);
        upload.phone->send_plist_array_binary(request("DLMessageUploadFiles"));
        upload.phone->send_bytes(item("d") + item(path) + block('\x0C', "owned") + endOfFile + endOfList);
        EXPECT_THROW(fresh.BackupCommandHandle(), CError);
    }
    EXPECT_EQ(readFile(outside), "keep");

    // An absolute path is taken as relative to the backup.
    EXPECT_EQ(target.local_path("/etc/passwd"), target.directory() + "/etc/passwd");
    EXPECT_EQ(target.local_path(udid), target.directory());
    EXPECT_THROW(backup_target(folder.path(), "../x", udid), CError);
    EXPECT_THROW(backup_target(folder.path(), udid, "a/b"), CError);
}

TEST_F(BackupExchange, ACancelWaitsForTheFirstFreeSpaceRequest)
{
    util::interrupt::flag stop{util::interrupt::stop_requested};
    exchange.set_stop_flag(&stop);
    bool answered = false;
    link.script([&](message_channel &phone) {
        phone.send_plist_array_binary(request("DLMessageCreateDirectory", {udid + "/d", std::string("x")}));
        reply(phone);
        phone.send_plist_array_binary(request("DLMessageGetFreeDiskSpace"));
        const plist::Array status = reply(phone);
        answered = boost::any_cast<int64_t>(status.at(3)) > 0;
    });
    EXPECT_EQ(runFailure(), uint32_t{util::interrupt::stop_requested});
    link.finishScript();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(std::filesystem::is_directory(target.directory() + "/d"));
}
