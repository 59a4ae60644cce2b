#pragma once

#include "analytics/ga_hit.h"

#include <cstdint>

/// Sends hits to the statistics collector. Each operation blocks for one exchange and returns 0 when the collector
/// answered with status 200, otherwise a non-zero code: the status, or the failure code of `CHttpForm::Post`, or
/// 110 for an exception. Texts are UTF-8; a null text is sent empty.
class IGATracker
{
public:
    virtual std::uint32_t SendHit(const GAHit &hit) = 0;
    virtual std::uint32_t SendScreenview(const char *trackingId, const char *clientId, int hitType, const char *appName,
                                         const char *appVersion, const char *screenName) = 0;
    virtual std::uint32_t SendEvent(const char *trackingId, const char *clientId, int hitType, const char *category,
                                    const char *action, const char *label, const char *value) = 0;
    virtual std::uint32_t SendTransaction(const char *trackingId, const char *clientId, int hitType,
                                          const char *transactionId, const char *revenue, const char *tax,
                                          int currency) = 0;
    virtual std::uint32_t SendItem(const char *trackingId, const char *clientId, int hitType, const char *transactionId,
                                   const char *itemName, const char *price, const char *quantity, const char *itemCode,
                                   const char *variation, int currency) = 0;
    virtual std::uint32_t SendException(const char *trackingId, const char *clientId, int hitType,
                                        const char *description, const char *fatal) = 0;

protected:
    ~IGATracker() = default;
};
