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

/// A language file may load and still lack a text: the box then says it untranslated rather than show nothing.
QString translatedOrSource(const char *source)
{
    const QString text = T(source);
    return text.isEmpty() ? QString::fromUtf8(source) : text;
}

void showFailure(const char *detail)
{
    CommnMsgBox::showMsg(translatedOrSource("初始化失败"), translatedOrSource(detail), translatedOrSource("确定"), "",
                         "");
}

} // namespace

StartUpStatus initApplication(const std::function<void()> &raiseFirstWindow)
{
    LanguageManager &language = LanguageManager::instance();
    // A file that names no version is no language file: empty or garbage, it holds no texts either. One cut short
    // would leave the texts that it lost empty on every page.
    if (!language.load(toQString(moduleDirectory() + "TXLang.ini")) || language.version().empty() ||
        !language.holdsAllTexts()) {
        showUnreadableLanguageFile();
        return LanguageFileUnreadable;
    }
    if (versionDiffers(language.version(), loadProgramVersion())) {
        showFailure(T_NOOP("配置文件损坏，请按【确定】退出程序。"));
        return LanguageFileOfOtherVersion;
    }
    if (!ensureSingleInstance(instanceName, raiseFirstWindow))
        return AnotherInstance;
    if (!ScanHistoryStore::instance().load()) {
        showFailure(T_NOOP("历史扫描记录文件格式错误，请按【确定】退出程序。"));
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
