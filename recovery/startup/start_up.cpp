#include "recovery/startup/start_up.h"

#include "common/language_manager.h"
#include "common/single_instance.h"
#include "common/texts.h"
#include "common/translate.h"
#include "platform/folders.h"
#include "platform/version.h"
#include "recovery/history/scan_history_store.h"
#include "uikit/commn_msg_box.h"

namespace {

constexpr const char *instanceName = "UniqueInstance{DAECAE6B-3A24-5C21-87F2-0C6D0AE946A2}";

/// The language file could not be read, so this box cannot be translated.
void showUnreadableLanguageFile()
{
    CommnMsgBox::showMsg("初始化失败", "配置文件损坏，请按【确定】退出程序。", "确定", "", "");
}

void showFailure(const QString &detail)
{
    CommnMsgBox::showMsg(T("初始化失败"), detail, T("确定"), "", "");
}

} // namespace

StartUpStatus initApplication(const std::function<void()> &raiseFirstWindow)
{
    LanguageManager &language = LanguageManager::instance();
    // A file that names no version is no language file: empty or garbage, it holds no texts either. One cut short
    // or without the chosen language's lines would show Chinese on every page.
    if (!language.load(toQString(moduleDirectory() + "TXLang.ini")) || language.version().empty() ||
        !language.holdsAllTexts()) {
        showUnreadableLanguageFile();
        return LanguageFileUnreadable;
    }
    if (versionDiffers(language.version(), loadProgramVersion())) {
        showFailure(T("配置文件损坏，请按【确定】退出程序。"));
        return LanguageFileOfOtherVersion;
    }
    QString lockFailure;
    if (!ensureSingleInstance(instanceName, raiseFirstWindow, &lockFailure)) {
        // Without the lock another instance may run unseen: this one stops, and says why when none was found.
        if (!lockFailure.isEmpty())
            showFailure(T("无法确认程序是否已在运行：%1。请按【确定】退出程序。").arg(lockFailure));
        return AnotherInstance;
    }
    ScanHistoryStore &history = ScanHistoryStore::instance();
    if (!history.load()) {
        const std::string &reason = history.readFailure();
        showFailure(reason.empty() ? T("历史扫描记录文件格式错误，请按【确定】退出程序。")
                                   : T("无法读取历史扫描记录文件 %1：%2。请按【确定】退出程序。")
                                         .arg(toQString(ScanHistoryStore::configPath()), toQString(reason)));
        return HistoryUnreadable;
    }
    return StartUpOk;
}

std::string loadProgramVersion()
{
    return programVersion();
}

void freeProgramVersion() {}

bool versionDiffers(const std::string &a, const std::string &b)
{
    return a != b;
}

int exitCodeOf(StartUpStatus status)
{
    return status == AnotherInstance ? 0 : status;
}
