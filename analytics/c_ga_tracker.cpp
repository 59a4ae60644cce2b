#include "analytics/c_ga_tracker.h"

#include "analytics/c_http_form.h"
#include "platform/service_settings.h"

#include <atomic>

namespace {

constexpr const char *protocolVersion = "1";
constexpr std::uint32_t failedByException = 110;

std::atomic<std::chrono::milliseconds::rep> wholeSendLimitMs{
    std::chrono::duration_cast<std::chrono::milliseconds>(eventSendTimeLimit).count()};

std::string text(const char *value)
{
    return value ? value : "";
}

CGATracker::Fields header(const char *trackingId, const char *clientId, int hitType)
{
    return {{"tid", text(trackingId)}, {"cid", text(clientId)}, {"t", std::string(hitTypeText(hitType))}};
}

CGATracker::Fields eventFields(const char *trackingId, const char *clientId, int hitType, const char *category,
                               const char *action, const char *label, const char *value)
{
    CGATracker::Fields fields = header(trackingId, clientId, hitType);
    fields.insert(fields.end(),
                  {{"ec", text(category)}, {"ea", text(action)}, {"el", text(label)}, {"ev", text(value)}});
    return fields;
}

} // namespace

void setEventSendTimeLimit(std::chrono::milliseconds limit)
{
    wholeSendLimitMs = limit.count();
}

std::uint32_t CGATracker::post(const Fields &fields, std::chrono::milliseconds limit)
{
    try {
        CHttpForm form;
        form.SetTimeLimit(limit.count() > 0 ? limit : std::chrono::milliseconds(wholeSendLimitMs.load()));
        form.SetUrl(serviceSetting("Statistics", "CollectorUrl"));
        form.AddField("v", protocolVersion);
        for (const auto &[name, value] : fields)
            form.AddField(name, value);
        const std::uint32_t result = form.Post();
        std::uint32_t status = 0;
        form.GetStatusCode(status);
        constexpr std::uint32_t ok = 200;
        if (status == ok)
            return 0;
        if (status != 0)
            return status;
        return result != CHttpUtil::Sent ? result : CHttpUtil::NotSent;
    } catch (...) {
        return failedByException;
    }
}

std::uint32_t CGATracker::SendHit(const GAHit &hit)
{
    if (hit.hitType != GAHitEvent)
        return post({});
    return post(eventFields(hit.trackingId.c_str(), hit.clientId.c_str(), hit.hitType, hit.category.c_str(),
                            hit.action.c_str(), hit.label.c_str(), hit.value.c_str()));
}

std::uint32_t CGATracker::SendScreenview(const char *trackingId, const char *clientId, int hitType, const char *appName,
                                         const char *appVersion, const char *screenName)
{
    Fields fields = header(trackingId, clientId, hitType);
    fields.insert(fields.end(), {{"an", text(appName)}, {"av", text(appVersion)}, {"cd", text(screenName)}});
    return post(fields);
}

std::uint32_t CGATracker::SendEvent(const char *trackingId, const char *clientId, int hitType, const char *category,
                                    const char *action, const char *label, const char *value)
{
    return post(eventFields(trackingId, clientId, hitType, category, action, label, value));
}

std::uint32_t CGATracker::SendEventWithin(std::chrono::milliseconds limit, const char *trackingId, const char *clientId,
                                          int hitType, const char *category, const char *action, const char *label,
                                          const char *value)
{
    return post(eventFields(trackingId, clientId, hitType, category, action, label, value), limit);
}

std::uint32_t CGATracker::SendTransaction(const char *trackingId, const char *clientId, int hitType,
                                          const char *transactionId, const char *revenue, const char *tax, int currency)
{
    Fields fields = header(trackingId, clientId, hitType);
    fields.insert(fields.end(), {{"ti", text(transactionId)},
                                 {"tr", text(revenue)},
                                 {"tt", text(tax)},
                                 {"cr", std::string(currencyText(currency))}});
    return post(fields);
}

std::uint32_t CGATracker::SendItem(const char *trackingId, const char *clientId, int hitType, const char *transactionId,
                                   const char *itemName, const char *price, const char *quantity, const char *itemCode,
                                   const char *variation, int currency)
{
    Fields fields = header(trackingId, clientId, hitType);
    fields.insert(fields.end(), {{"ti", text(transactionId)},
                                 {"in", text(itemName)},
                                 {"ip", text(price)},
                                 {"iq", text(quantity)},
                                 {"ic", text(itemCode)},
                                 {"iv", text(variation)},
                                 {"cr", std::string(currencyText(currency))}});
    return post(fields);
}

std::uint32_t CGATracker::SendException(const char *trackingId, const char *clientId, int hitType,
                                        const char *description, const char *fatal)
{
    Fields fields = header(trackingId, clientId, hitType);
    fields.insert(fields.end(), {{"exd", text(description)}, {"exf", text(fatal)}});
    return post(fields);
}

CGATracker &GetGATracker()
{
    // Never destroyed: an event thread may still be sending when the process ends.
    static CGATracker *const tracker = new CGATracker;
    return *tracker;
}
