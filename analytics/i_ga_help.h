#pragma once

#include "analytics/ga_hit.h"

#include <chrono>

/// The front end of the statistics client: it adds the property id and the installation's client id to a hit.
/// Nothing is sent while Service.ini names no collector. Texts are UTF-8.
class IGAHelp
{
public:
    /// 1 when the collector took the hit, 0 otherwise.
    virtual int SendHit(GAHit hit) = 0;
    /// An event to another property. 0 without tracking id, category, action or client id, else 1 whatever the
    /// collector says.
    virtual int SendEventTo(const char *trackingId, const char *category, const char *action, const char *label) = 0;
    /// An event to the product's property, with the value "0"; results as for `SendEventTo`.
    virtual int SendEvent(const char *category, const char *action, const char *label) = 0;
    /// The same, giving up after `limit` in all, for an event that someone waits for.
    virtual int SendEventWithin(std::chrono::milliseconds limit, const char *category, const char *action,
                                const char *label) = 0;

protected:
    ~IGAHelp() = default;
};

/// How long a send may hold up the end of the program.
inline constexpr std::chrono::seconds quickSendTimeLimit{5};
