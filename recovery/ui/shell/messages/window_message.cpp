#include "recovery/ui/shell/messages/window_message.h"

#include "recovery/backup/scan_results/recovery_info_list.h"
#include "recovery/scan/scan_buffer.h"
#include "recovery/ui/shell/device/sync_flag.h"

#include <QCoreApplication>
#include <QPointer>

#include <mutex>

namespace {

std::mutex targetMutex;
QPointer<QObject> target;

} // namespace

WindowMessage::WindowMessage(WindowMessageId id) : QEvent(eventType()), id(id) {}

WindowMessage::~WindowMessage()
{
    // A result that nobody took still carries its account maps.
    if (scanBuffer)
        discardScanResultBuffer(scanBuffer, scanBufferSize(scanBuffer));
    scanFreeBuffer(scanBuffer);
    if (request)
        request->decRef();
}

QEvent::Type WindowMessage::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void setWindowMessageTarget(QObject *receiver)
{
    const std::lock_guard lock(targetMutex);
    target = receiver;
}

bool hasWindowMessageTarget()
{
    const std::lock_guard lock(targetMutex);
    return !target.isNull();
}

bool postWindowMessage(std::unique_ptr<WindowMessage> message)
{
    const std::lock_guard lock(targetMutex);
    if (!target)
        return false;
    QCoreApplication::postEvent(target.data(), message.release());
    return true;
}
