#pragma once

#include "analytics/i_ga_help.h"

/// The front end of the process. It keeps nothing between calls: the client id is read for every send.
class CGAHelp : public IGAHelp
{
public:
    int SendHit(GAHit hit) override;
    int SendEventTo(const char *trackingId, const char *category, const char *action, const char *label) override;
    int SendEvent(const char *category, const char *action, const char *label) override;
    int SendEventWithin(std::chrono::milliseconds limit, const char *category, const char *action,
                        const char *label) override;

private:
    static int sendEvent(std::chrono::milliseconds limit, const char *trackingId, const char *category,
                         const char *action, const char *label);
};

/// The front end of the process.
[[nodiscard]] IGAHelp &GetGAHelp();
