#include "ios_device/backup/backup_protocol.h"

#include "ios_device/device/ios_device.h"
#include "ios_device/util/c_error.h"
#include "ios_device/util/device_link.h"
#include "ios_device/util/log_line.h"
#include "ios_device/util/plist_conversions.h"

#include <algorithm>

namespace backup_protocol {
namespace {

constexpr int64_t supportedVersion = 300;
constexpr int64_t laterVersion = 400;
constexpr int32_t wrongPasswordCode = 207;

plist::Array receive(message_channel &channel)
{
    plist::Array message;
    if (!CIOSCDevice::ReceivePlistArray(channel, message))
        throw make_error(KESTRA_HERE, error_code::receive_failed, "An IO error occurred while receiving the data.");
    return message;
}

} // namespace

bool prepare(message_channel &channel)
{
    KESTRA_LOG(APP, backup_log_module).append("backup service prepareing...");
    const plist::Array versions = receive(channel);
    if (dl_find_string(versions, 0, "DLMessageVersionExchange") >= 0) {
        const std::vector<int64_t> offered = dl_collect_int64(versions);
        if (std::ranges::find(offered, supportedVersion) == offered.end() &&
            std::ranges::find(offered, laterVersion) == offered.end())
            throw make_error(KESTRA_HERE, error_code::protocol_unsupported,
                             "There is no protocol version required.\r\n");
    }
    channel.send_plist_array_binary(
        {std::string("DLMessageVersionExchange"), std::string("DLVersionsOk"), supportedVersion});
    if (dl_find_string(receive(channel), 0, "DLMessageDeviceReady") < 0)
        throw make_general_error(KESTRA_HERE, "he service[com.apple.mobilebackup2] is not ready.");
    const plist::Dictionary hello{
        {"MessageName", std::string("Hello")},
        {"SupportedProtocolVersions", plist::Array{int64_t{2}, static_cast<double>(2.1f)}},
    };
    channel.send_plist_array_xml({std::string("DLMessageProcessMessage"), hello});
    const plist::Array reply = receive(channel);
    return dl_find_string(reply, 0, "DLMessageProcessMessage") >= 0 && check_response(reply);
}

void send_request(message_channel &channel, const std::string &name, const std::string &udid,
                  const std::string &newPassword, const std::string &oldPassword)
{
    plist::Dictionary request{{"MessageName", name}, {"TargetIdentifier", udid}};
    if (name == "Backup")
        request["Options"] = plist::Dictionary{{"ForceFullBackup", false}};
    if (!newPassword.empty())
        request["NewPassword"] = newPassword;
    if (!oldPassword.empty())
        request["OldPassword"] = oldPassword;
    channel.send_plist_array_binary({std::string("DLMessageProcessMessage"), request});
}

bool check_response(const plist::Array &message)
{
    const int at = dl_find_dictionary(message, 0);
    if (at < 0)
        return false;
    const auto &reply = boost::any_cast<const plist::Dictionary &>(message[static_cast<size_t>(at)]);
    const plist::Value &code = plist_value::entry(reply, "ErrorCode");
    const int64_t errorCode = plist_value::integer(code, -1);
    if (errorCode == 0)
        return true;
    std::string description = plist_value::text(plist_value::entry(reply, "ErrorDescription"));
    if (description.empty())
        description = "unknown error";
    const int32_t subCode = errorCode == wrongPasswordCode ? static_cast<int32_t>(error_code::wrong_password)
                                                           : static_cast<int32_t>(errorCode);
    throw make_error(KESTRA_HERE, error_code::wrong_password, "%s", description.c_str()).SetSubCode(subCode);
}

} // namespace backup_protocol
