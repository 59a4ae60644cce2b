#include "ios_device/services/mobile_activationd.h"

#include "ios_device/device/ios_device.h"
#include "ios_device/services/scoped_service_connection.h"
#include "ios_device/util/c_error.h"
#include "ios_device/util/plist_conversions.h"

namespace {

constexpr int32_t firstServiceVersion = 10;
const std::string notActivated = "Unactivated";

} // namespace

bool CMobileActivationd::IsActivated()
{
    if (lock_device(m_device)->ProductVersion()[0] < firstServiceVersion)
        return LockdownState();
    return QueryState();
}

bool CMobileActivationd::Exchange(message_channel &connection, plist::Dictionary &response,
                                  const plist::Dictionary &request)
{
    CIOSCDevice::SendPlistDictionary(connection, request);
    return CIOSCDevice::ReceivePlistDictionary(connection, response);
}

bool CMobileActivationd::QueryState()
{
    const ScopedServiceConnection service(m_device, "com.apple.mobileactivationd", largest_answer);
    plist::Dictionary answer;
    if (!Exchange(service.channel(), answer, {{"Command", std::string("GetActivationStateRequest")}}))
        throw make_error(KESTRA_HERE, error_code::receive_failed, "An IO error occurred while receiving the data.");
    if (const auto error = answer.find("Error"); error != answer.end())
        throw make_general_error(KESTRA_HERE, "GetActivationStateRequest failed: %s",
                                 plist_value::text(error->second).c_str());
    const auto value = answer.find("Value");
    if (value == answer.end() || value->second.type() != typeid(std::string))
        throw make_general_error(KESTRA_HERE, "GetActivationStateRequest failed: %s", "no activation state");
    return boost::any_cast<const std::string &>(value->second) != notActivated;
}

// A text is the state itself; a dictionary holds it under "ActivationState".
bool CMobileActivationd::LockdownState()
{
    const plist::Value info = lock_device(m_device)->CopyValue({}, "ActivationInfo", nullptr);
    if (const auto *text = boost::any_cast<std::string>(&info))
        return *text != notActivated;
    if (const auto *dictionary = boost::any_cast<plist::Dictionary>(&info))
        return plist_value::text(plist_value::entry(*dictionary, "ActivationState")) != notActivated;
    return true;
}
