#pragma once

#include "analytics/i_ga_tracker.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

/// How long a send may take in all when no other limit is given. Each wait of a send may last an hour, so a
/// collector that never answers, or answers a byte at a time, would hold the sending thread and its connection for
/// hours or for ever, one more for every event the user's clicks send.
inline constexpr std::chrono::seconds eventSendTimeLimit{60};

/// Shortens or restores that limit, for a test.
void setEventSendTimeLimit(std::chrono::milliseconds limit);

/// The tracker of the process. Every send builds a form of its own, so that sends from several threads never mix
/// and a collector that does not answer holds up no other send.
class CGATracker : public IGATracker
{
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    std::uint32_t SendHit(const GAHit &hit) override;
    std::uint32_t SendScreenview(const char *trackingId, const char *clientId, int hitType, const char *appName,
                                 const char *appVersion, const char *screenName) override;
    std::uint32_t SendEvent(const char *trackingId, const char *clientId, int hitType, const char *category,
                            const char *action, const char *label, const char *value) override;
    std::uint32_t SendTransaction(const char *trackingId, const char *clientId, int hitType, const char *transactionId,
                                  const char *revenue, const char *tax, int currency) override;
    std::uint32_t SendItem(const char *trackingId, const char *clientId, int hitType, const char *transactionId,
                           const char *itemName, const char *price, const char *quantity, const char *itemCode,
                           const char *variation, int currency) override;
    std::uint32_t SendException(const char *trackingId, const char *clientId, int hitType, const char *description,
                                const char *fatal) override;

    /// An event that gives up after `limit` in all, for a send that someone waits for.
    std::uint32_t SendEventWithin(std::chrono::milliseconds limit, const char *trackingId, const char *clientId,
                                  int hitType, const char *category, const char *action, const char *label,
                                  const char *value);

private:
    /// Posts "v" and then the fields to the collector of Service.ini, within `limit` in all, or within
    /// `eventSendTimeLimit` without one.
    static std::uint32_t post(const Fields &fields, std::chrono::milliseconds limit = {});
};

/// The tracker of the process; it lives until the process ends.
[[nodiscard]] CGATracker &GetGATracker();
