#pragma once

#include "recovery/ui/shell/scan_page/keep_awake.h"

#include <QDBusUnixFileDescriptor>

#include <optional>

/// Keeps the computer awake through the login manager's sleep inhibitor on the system bus, or else through the
/// session's screen saver. Without either bus it only remembers the request.
class DbusKeepAwake : public KeepAwake
{
public:
    ~DbusKeepAwake() override;

    void request() override;
    void withdraw() override;
    [[nodiscard]] bool isRequested() const override { return m_requested; }

private:
    bool inhibitThroughLoginManager();
    bool inhibitThroughScreenSaver();

    bool m_requested = false;
    /// The login manager's inhibitor lasts as long as this descriptor is open.
    QDBusUnixFileDescriptor m_inhibitor;
    std::optional<uint> m_screenSaverCookie;
};
