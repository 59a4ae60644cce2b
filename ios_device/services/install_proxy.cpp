#include "ios_device/services/install_proxy.h"

#include "ios_device/device/ios_device.h"
#include "ios_device/services/scoped_service_connection.h"
#include "ios_device/util/c_error.h"
#include "ios_device/util/plist_conversions.h"

#include <chrono>
#include <optional>

void CInstallProxy::SendCommand(message_channel &connection, const std::string &command,
                                const std::string &applicationId, const std::string &packagePath,
                                const plist::Dictionary &clientOptions)
{
    plist::Dictionary request{{"Command", command}};
    if (!applicationId.empty())
        request["ApplicationIdentifier"] = applicationId;
    if (!packagePath.empty())
        request["PackagePath"] = packagePath;
    if (!clientOptions.empty())
        request["ClientOptions"] = clientOptions;
    CIOSCDevice::SendPlistDictionary(connection, request);
}

void CInstallProxy::CloseConnection(uint32_t connection) const noexcept
{
    try {
        if (const std::shared_ptr<CIOSCDevice> device = m_device.lock())
            device->InvalidateService(connection);
    } catch (...) {
    }
}

void CInstallProxy::Browse(plist::Array &out, const std::string &type, const std::vector<std::string> &attributes,
                           std::function<int32_t()> stop)
{
    const ScopedServiceConnection service(m_device, "com.apple.mobile.installation_proxy", largest_listing, false,
                                          [this](uint32_t connection) { CloseConnection(connection); });
    if (stop)
        service.channel().set_stop_check(std::move(stop));
    // The listing as a whole has one message's limit: a phone that takes nearly a limit for each of its answers, or
    // drips them one after another, would hold its caller for as long as it went on.
    service.channel().set_deadline(std::chrono::steady_clock::now() + CIOSCDevice::service_timing.message_limit);
    plist::Dictionary options{{"ApplicationType", type}};
    if (!attributes.empty())
        options["ReturnAttributes"] = plist::Array(attributes.begin(), attributes.end());
    SendCommand(service.channel(), "Browse", {}, {}, options);
    // A phone lists an app an answer at least: neither the apps nor the answers go on past the most.
    const auto tooMany = [] {
        return make_general_error(KESTRA_HERE, "Browse failed: %s", "more apps than a phone holds");
    };
    size_t listed = 0;
    // The answers together are no longer than the largest listing: an answer that would go past it is not read.
    uint32_t unread = largest_listing;
    for (size_t answers = 0;; ++answers) {
        if (answers > most_apps)
            throw tooMany();
        const std::string payload = service.channel().receive_message(unread);
        unread -= static_cast<uint32_t>(payload.size());
        // Bytes that are no answer fail as a lost answer does, as every other service's do.
        const std::optional<plist::Dictionary> read = plist_util::answer_dictionary(payload);
        if (!read)
            throw make_error(KESTRA_HERE, error_code::receive_failed, "An IO error occurred while receiving the data.");
        const plist::Dictionary &answer = *read;
        if (plist_value::text(plist_value::entry(answer, "Status")) == "Complete")
            return;
        const auto *list = boost::any_cast<plist::Array>(&plist_value::entry(answer, "CurrentList"));
        if (!list)
            throw make_general_error(KESTRA_HERE, "Browse failed: %s",
                                     plist_value::text(plist_value::entry(answer, "Error")).c_str());
        if (list->size() > most_apps - listed)
            throw tooMany();
        out.insert(out.end(), list->begin(), list->end());
        listed += list->size();
    }
}
