#include "recovery/scan/scan_facade.h"

#include "common/app_log.h"
#include "common/storage_layout.h"
#include "common/translate.h"
#include "ios_device/kestra.h"
#include "recovery/scan/device/device_monitor.h"
#include "recovery/scan/scan_buffer.h"
#include "recovery/scan/scanner/scanner_manager.h"
#include "recovery/scan/session/device_session.h"
#include "uikit/commn_msg_box.h"

#include <memory>

namespace {

struct ScanLayer {
    std::unique_ptr<AppLog> log;
    std::unique_ptr<DeviceMonitor> monitor;
    std::unique_ptr<ScannerManager> scanner;
} layer;

constexpr int maskBits = 32;
constexpr size_t componentNameSize = 256;

QString missingComponentsText(int mask)
{
    QString text;
    for (int bit = 0; bit < maskBits; ++bit) {
        const int component = static_cast<int>(1u << bit);
        if ((static_cast<unsigned>(mask) & static_cast<unsigned>(component)) == 0)
            continue;
        char name[componentNameSize] = {};
        ios_device_component_display_name(component, name);
        text += T("缺少组件(或该服务被禁用): %1\n").arg(QString::fromUtf8(name));
    }
    return text;
}

} // namespace

void scanGlobalInit()
{
    clearProgramTemp();
    layer.log = std::make_unique<AppLog>();
    layer.monitor = std::make_unique<DeviceMonitor>();
    layer.scanner = std::make_unique<ScannerManager>();
}

void scanGlobalCleanup()
{
    layer.scanner.reset();
    DeviceSession::closeAll();
    layer.monitor.reset();
    layer.log.reset();
}

bool scanCheckAppleComponents()
{
    scanGlobalInit();
    int missing = 0;
    if (!ios_device_check_environment("", &missing) && missing != 0) {
        CommnMsgBox::showLinkMsg(T("iTunes组件验证失败"), missingComponentsText(missing), T("关闭"),
                                 T("如何解决组件缺失？"));
        return false;
    }
    if (ios_device_load_apple_libraries("") != 0) {
        CommnMsgBox::showMsg(T("初始化失败"),
                             T("运行时环境初始化失败，这可能是未正确安装软件所致。\n点击关闭程序，并重新安装软件。"),
                             T("关闭"));
        return false;
    }
    return true;
}

void scanGetFreeFunction(ScanFreeFunction *function)
{
    if (function)
        *function = &scanFreeBuffer;
}

DeviceUiCallbacks *scanDeviceCallbacks()
{
    return layer.monitor ? layer.monitor->callbacks() : nullptr;
}

bool scanStartDeviceMonitor()
{
    if (layer.monitor && layer.monitor->subscribe())
        return true;
    CommnMsgBox::showMsg(T("错误"),
                         T("监听设备状态失败，点击关闭按钮即将退出程序。\n\n为解决您遇到的故障，请浏览帮助网页并与我们"
                           "联系。"),
                         T("关闭"));
    return false;
}

char *scanGetDeviceProperties(const AppleDevice *device)
{
    return layer.monitor ? layer.monitor->serializeDeviceProperties(device) : nullptr;
}

DeviceSession *scanOpenDeviceSession(AppleDevice *device, const std::function<bool()> &userLeft)
{
    return DeviceSession::open(device, userLeft);
}

int scanCancelDeviceSession(DeviceSession *session)
{
    return DeviceSession::cancel(session);
}

int scanStart(const ScanHistoryRecord &record, int options, const ScannerKindList &kinds, ScanCompletion completion)
{
    return layer.scanner->startScan(record, options, kinds, std::move(completion));
}

void scanStopAndWait()
{
    if (layer.scanner)
        layer.scanner->stopAndWait();
}

void scanStopWaitingForNone()
{
    if (layer.scanner)
        layer.scanner->stopWaitingForNone();
}

std::vector<std::string> scanHeldBackups()
{
    return layer.scanner ? layer.scanner->heldBackups() : std::vector<std::string>{};
}

void scanShutdown()
{
    // A scan still running shares nothing with its manager: it is stopped and left to end by itself.
    scanStopWaitingForNone();
    if (layer.monitor)
        layer.monitor->unsubscribe();
    ios_device_shutdown();
    scanGlobalCleanup();
}
