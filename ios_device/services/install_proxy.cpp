#include "ios_device/services/install_proxy.h"

#include "ios_device/device/ios_device.h"
#include "ios_device/services/scoped_service.h"
#include "ios_device/util/c_error.h"
#include "ios_device/util/plist_conversions.h"

void CInstallProxy::Browse(plist::Array &out, const std::string &type, const std::vector<std::string> &attributes)
{
    const scoped_service service(m_device, "com.apple.mobile.installation_proxy");
    plist::Dictionary options{{"ApplicationType", type}};
    if (!attributes.empty())
        options["ReturnAttributes"] = plist::Array(attributes.begin(), attributes.end());
    service.channel().send_plist_dictionary({{"Command", std::string("Browse")}, {"ClientOptions", options}});
    for (;;) {
        plist::Dictionary answer;
        if (!service.channel().receive_plist_dictionary(answer))
            throw make_error(KESTRA_HERE, error_code::receive_failed, "An IO error occurred while receiving the data.");
        const auto status = answer.find("Status");
        if (status != answer.end() && boost::any_cast<const std::string &>(status->second) == "Complete")
            return;
        const auto &list = boost::any_cast<const plist::Array &>(answer.at("CurrentList"));
        out.insert(out.end(), list.begin(), list.end());
    }
}
