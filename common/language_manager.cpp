#include "common/language_manager.h"

#include "common/app_log.h"
#include "common/paths.h"
#include "common/texts.h"
#include "platform/folders.h"
#include "platform/service_settings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char *settingsSection = "Configuration";
constexpr const char *languageKey = "LanguageType";
constexpr const char *recoveryFileName = "TXLang.ini";
constexpr const char *feedbackFileName = "FBLang.ini";

std::optional<std::string> userSetting(const std::string &fileName, const std::string &key)
{
    const auto file = IniFile::load(userConfigFolder() + fileName);
    return file ? file->value(settingsSection, key) : std::nullopt;
}

/// Written on the file writer's thread: the menu that changes the language may be used while a backup keeps the disk
/// busy.
void saveUserSetting(const std::string &fileName, const std::string &key, const std::string &value)
{
    const std::string path = userConfigFolder() + fileName;
    IniFile file = IniFile::load(path).value_or(IniFile());
    file.setValue(settingsSection, key, value);
    file.saveLater(path, [](const std::string &failedPath, std::error_code error) {
        logError("Could not save %s: %s", failedPath.c_str(), error.message().c_str());
    });
}

bool isHelpKey(const QString &key)
{
    return QStringList{"UrlHelp", "UrlLinkedJump", "UrlUnlinkHelp", "MissingComponents"}.contains(key);
}

} // namespace

LanguageManager &LanguageManager::instance()
{
    static LanguageManager manager;
    return manager;
}

bool LanguageManager::load(const QString &path)
{
    auto document = IniFile::load(toUtf8String(path));
    if (!document)
        return false;
    m_document = std::move(*document);
    m_fileName = fileNameOf(toUtf8String(path));

    // A name that is none of ours has no texts in any file we make: it stands for the default, as "System" does.
    const LanguageType named = languageTypeFromName(chosenLanguageName());
    m_language = named == LanguageType::Unknown ? languageTypeFromLocale(QLocale::system()) : named;
    applyToolkitTexts();
    return true;
}

std::string LanguageManager::chosenLanguageName() const
{
    if (auto name = userSetting(m_fileName, languageKey))
        return *name;
    return userSetting(recoveryFileName, languageKey).value_or(setting(languageKey));
}

std::string LanguageManager::version() const
{
    // Never the user's value: a copy left by an older release must not keep a newer one from starting.
    return m_document.value(settingsSection, "Version").value_or("");
}

bool LanguageManager::holdsAllTexts() const
{
    const std::string language = languageNameFromType(m_language);
    const std::vector<std::string> sections = m_document.sections();
    const auto held = std::count_if(sections.cbegin(), sections.cend(), [&](const std::string &section) {
        return section != settingsSection && !m_document.value(section, language).value_or("").empty();
    });
    const std::optional<std::string> stated = m_document.value(settingsSection, "Texts");
    if (!stated)
        return held > 0;
    bool isNumber = false;
    const int count = QString::fromStdString(*stated).toInt(&isNumber);
    return isNumber && held >= std::max(count, 1);
}

std::string LanguageManager::setting(const std::string &key) const
{
    return userSetting(m_fileName, key).value_or(m_document.value(settingsSection, key).value_or(""));
}

void LanguageManager::saveSetting(const std::string &key, const std::string &value)
{
    saveUserSetting(m_fileName, key, value);
}

void LanguageManager::setLanguage(LanguageType language)
{
    if (m_language.exchange(language) == language)
        return;
    applyToolkitTexts();
    notifyListeners();
    saveFeedbackLanguage(languageNameFromType(language));
    saveSetting(languageKey, languageNameFromType(language));
}

void LanguageManager::applyToolkitTexts()
{
    if (!QCoreApplication::instance())
        return;
    if (m_toolkitTexts)
        QCoreApplication::removeTranslator(m_toolkitTexts.get());
    m_toolkitTexts = std::make_unique<QTranslator>();
    const QString name = "qtbase_" + QString::fromStdString(localeNameFromType(m_language));
    if (!m_toolkitTexts->load(name, QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        logInfo("The toolkit's own texts stay English: %s is not installed", toUtf8String(name).c_str());
    else
        QCoreApplication::installTranslator(m_toolkitTexts.get());
}

QString LanguageManager::translate(std::uint64_t keyHash, int size) const
{
    return lookUp(keyHash, size, languageNameFromType(m_language));
}

QString LanguageManager::translateTo(const QString &source, LanguageType language) const
{
    const std::string bytes = toUtf8String(source);
    return lookUp(fnv1a64(bytes), static_cast<int>(bytes.size()) + 1, languageNameFromType(language));
}

QString LanguageManager::displayName(LanguageType language) const
{
    return translateTo(T_NOOP("各种语言名称"), language);
}

QString LanguageManager::lookUp(std::uint64_t keyHash, int size, const std::string &languageName) const
{
    const std::string section = std::to_string(keyHash) + '-' + std::to_string(size);
    return toQString(m_document.value(section, languageName).value_or("")).replace("\\n", "\n");
}

QString LanguageManager::url(const QString &key) const
{
    const std::string section = m_language == LanguageType::ChineseSimplified ? "ChineseURL" : "EnglishURL";
    std::string address = serviceSetting(section, toUtf8String(key));
    if (address.empty())
        address = m_document.value(section, toUtf8String(key)).value_or("");
    if (address.empty() && isHelpKey(key))
        return QUrl::fromLocalFile(toQString(moduleDirectory() + "user-guide.html")).toString(QUrl::FullyEncoded);
    return toQString(address);
}

void LanguageManager::addListener(QObject *owner, std::function<void()> listener)
{
    std::erase_if(m_listeners, [](const Listener &entry) { return entry.owner.isNull(); });
    m_listeners.push_back({owner, std::move(listener)});
}

void LanguageManager::notifyListeners()
{
    // A copy, because a listener may build widgets that register too.
    for (const Listener &listener : std::vector(m_listeners)) {
        if (listener.owner)
            listener.run();
    }
}

void saveFeedbackLanguage(const std::string &languageName)
{
    if (fileExists(userConfigFolder() + feedbackFileName))
        saveUserSetting(feedbackFileName, languageKey, languageName);
}

QString urlHelp()
{
    return LanguageManager::instance().url(QStringLiteral("UrlHelp"));
}

QString T(const char *source)
{
    const QString text =
        LanguageManager::instance().translate(fnv1a64Literal(source), static_cast<int>(std::strlen(source)) + 1);
    // A text in the source's Chinese tells more than an empty label or a button without a caption.
    return text.isEmpty() ? QString::fromUtf8(source) : text;
}
