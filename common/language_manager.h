#pragma once

#include "common/language_type.h"
#include "common/translate.h"
#include "platform/ini_file.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTranslator>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The key of a source text: 64-bit FNV-1a up to the first NUL, except that each byte is sign-extended.
[[nodiscard]] constexpr std::uint64_t fnv1a64(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char byte : text.substr(0, text.find('\0')))
        hash = (hash ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(byte)))) *
               0x100000001b3;
    return hash;
}

/// The key of a literal source text, as `LanguageManager::translate` takes it.
[[nodiscard]] constexpr std::uint64_t fnv1a64Literal(const char *text)
{
    return fnv1a64(text);
}

/// The texts, settings and web addresses of a language file (TXLang.ini or FBLang.ini).
///
/// The shipped file is never written. A file of the same name in the user's configuration folder holds the settings
/// that differ. The language "System", as shipped, stands for the language of the user's locale.
/// Any thread may translate; everything else belongs to the GUI thread.
class LanguageManager
{
public:
    [[nodiscard]] static LanguageManager &instance();

    /// False when the file cannot be read. A language that is none of ours loads all the same, as the default one:
    /// that of the user's locale, else English.
    bool load(const QString &path);

    /// The program version that the file was made for.
    [[nodiscard]] std::string version() const;
    /// Whether the file holds the chosen language's text of as many source texts as it says it was made with: one
    /// cut short, or without that language's lines, holds fewer. Whatever the file says, it must hold at least one.
    [[nodiscard]] bool holdsAllTexts() const;

    /// A key of the section "Configuration": the user's value, else the shipped one.
    [[nodiscard]] std::string setting(const std::string &key) const;
    /// Stores a key of that section for the user, without waiting on the disk; a failure is logged.
    void saveSetting(const std::string &key, const std::string &value);

    [[nodiscard]] LanguageType language() const { return m_language; }
    /// Switches the language, runs the listeners and remembers the choice, as `saveSetting` does.
    void setLanguage(LanguageType language);

    /// The text whose source has that key and that size in bytes, terminator included; empty when the file has none.
    /// Code calls T instead.
    [[nodiscard]] QString translate(std::uint64_t keyHash, int size) const;
    [[nodiscard]] QString translateTo(const QString &source, LanguageType language) const;
    /// What a language is called in itself.
    [[nodiscard]] QString displayName(LanguageType language) const;

    /// A web address for the current language, from Service.ini or else the language file; empty when it is not set.
    /// A help address that is not set is the installed user guide.
    [[nodiscard]] QString url(const QString &key) const;

    /// Runs `listener` after every switch, in the order of registration, for as long as `owner` lives.
    void addListener(QObject *owner, std::function<void()> listener);
    void notifyListeners();

private:
    struct Listener {
        QPointer<QObject> owner;
        std::function<void()> run;
    };

    [[nodiscard]] std::string chosenLanguageName() const;
    [[nodiscard]] QString lookUp(std::uint64_t keyHash, int size, const std::string &languageName) const;
    /// Gives the toolkit's own texts (its file dialogs, standard buttons and menus) the chosen language, where the
    /// system has its translation of them.
    void applyToolkitTexts();

    IniFile m_document;
    std::string m_fileName;
    std::atomic<LanguageType> m_language = LanguageType::Unknown;
    std::vector<Listener> m_listeners;
    std::unique_ptr<QTranslator> m_toolkitTexts;
};

/// Rewrites the language in the user's FBLang.ini, if there is one. Without it the survey and feedback programs follow
/// Recovery's language anyway.
void saveFeedbackLanguage(const std::string &languageName);

/// The address of the help pages.
[[nodiscard]] QString urlHelp();
