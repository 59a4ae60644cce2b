#include "recovery/ui/shell/scan_page/dbus_keep_awake.h"

#include "common/app_log.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace {

const QString who = QStringLiteral("Lumeno");
const QString why = QStringLiteral("A phone is being backed up or analysed");
/// A bus that does not answer must not freeze the window for long.
constexpr int callTimeoutMs = 2000;

} // namespace

std::unique_ptr<KeepAwake> KeepAwake::forDesktop()
{
    return std::make_unique<DbusKeepAwake>();
}

DbusKeepAwake::~DbusKeepAwake()
{
    withdraw();
}

void DbusKeepAwake::request()
{
    if (m_requested)
        return;
    m_requested = true;
    if (!inhibitThroughLoginManager() && !inhibitThroughScreenSaver())
        logInfo("The desktop offers no way to keep the computer awake during the scan");
}

void DbusKeepAwake::withdraw()
{
    if (!m_requested)
        return;
    m_requested = false;
    m_inhibitor = QDBusUnixFileDescriptor();
    if (m_screenSaverCookie) {
        QDBusInterface screenSaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                   "org.freedesktop.ScreenSaver", QDBusConnection::sessionBus());
        screenSaver.setTimeout(callTimeoutMs);
        screenSaver.call("UnInhibit", *m_screenSaverCookie);
        m_screenSaverCookie.reset();
    }
}

bool DbusKeepAwake::inhibitThroughLoginManager()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface manager("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", bus);
    manager.setTimeout(callTimeoutMs);
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call("Inhibit", QStringLiteral("sleep:idle"), who, why, QStringLiteral("block"));
    if (!reply.isValid() || !reply.value().isValid())
        return false;
    m_inhibitor = reply.value();
    return true;
}

bool DbusKeepAwake::inhibitThroughScreenSaver()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface screenSaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver", bus);
    screenSaver.setTimeout(callTimeoutMs);
    const QDBusReply<uint> reply = screenSaver.call("Inhibit", who, why);
    if (!reply.isValid())
        return false;
    m_screenSaverCookie = reply.value();
    return true;
}
