#include "analytics/c_ga_help.h"

#include "analytics/c_ga_tracker.h"
#include "analytics/client_id.h"
#include "platform/service_settings.h"

#include <optional>
#include <string>

namespace {

constexpr const char *eventValue = "0";

bool collectorIsSet()
{
    return !serviceSetting("Statistics", "CollectorUrl").empty();
}

std::string propertyId()
{
    return serviceSetting("Statistics", "PropertyId");
}

} // namespace

int CGAHelp::sendEvent(std::chrono::milliseconds limit, const char *trackingId, const char *category,
                       const char *action, const char *label)
{
    if (!trackingId || !*trackingId || !category || !action || !collectorIsSet())
        return 0;
    const std::optional<std::string> clientId = statisticsClientId();
    if (!clientId)
        return 0;
    GetGATracker().SendEventWithin(limit, trackingId, clientId->c_str(), GAHitEvent, category, action,
                                   label ? label : "", eventValue);
    return 1;
}

int CGAHelp::SendEventTo(const char *trackingId, const char *category, const char *action, const char *label)
{
    return sendEvent({}, trackingId, category, action, label);
}

int CGAHelp::SendEvent(const char *category, const char *action, const char *label)
{
    return sendEvent({}, propertyId().c_str(), category, action, label);
}

int CGAHelp::SendEventWithin(std::chrono::milliseconds limit, const char *category, const char *action,
                             const char *label)
{
    return sendEvent(limit, propertyId().c_str(), category, action, label);
}

int CGAHelp::SendHit(GAHit hit)
{
    if (!collectorIsSet())
        return 0;
    if (hit.trackingId.empty())
        hit.trackingId = propertyId();
    if (hit.trackingId.empty())
        return 0;
    if (hit.clientId.empty()) {
        const std::optional<std::string> clientId = statisticsClientId();
        if (!clientId)
            return 0;
        hit.clientId = *clientId;
    }
    return GetGATracker().SendHit(hit) == 0 ? 1 : 0;
}

IGAHelp &GetGAHelp()
{
    static CGAHelp *const help = new CGAHelp;
    return *help;
}
