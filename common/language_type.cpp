#include "common/language_type.h"

#include <QLocale>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::string_view, 12> names = {"LanguageType_Unknown",
                                                    "ChineseSimplified",
                                                    "ChineseTraditional",
                                                    "Japanese",
                                                    "German",
                                                    "English",
                                                    "French",
                                                    "Spanish",
                                                    "Italian",
                                                    "Dutch",
                                                    "Russian",
                                                    "_LanguageCount_"};

constexpr std::array<std::string_view, 12> localeNames = {"en", "zh_CN", "zh_TW", "ja", "de", "en",
                                                          "fr", "es",    "it",    "nl", "ru", "en"};

} // namespace

LanguageType languageTypeFromName(std::string_view name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? LanguageType::Unknown : static_cast<LanguageType>(found - names.begin());
}

std::string languageNameFromType(LanguageType type)
{
    const auto index = static_cast<size_t>(type);
    return std::string(names[index < names.size() ? index : 0]);
}

std::string localeNameFromType(LanguageType type)
{
    const auto index = static_cast<size_t>(type);
    return std::string(localeNames[index < localeNames.size() ? index : 0]);
}

LanguageType languageTypeFromLocale(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::Chinese:
        return locale.script() == QLocale::TraditionalHanScript ? LanguageType::ChineseTraditional
                                                                : LanguageType::ChineseSimplified;
    case QLocale::Japanese: return LanguageType::Japanese;
    case QLocale::German: return LanguageType::German;
    case QLocale::French: return LanguageType::French;
    case QLocale::Spanish: return LanguageType::Spanish;
    case QLocale::Italian: return LanguageType::Italian;
    case QLocale::Dutch: return LanguageType::Dutch;
    case QLocale::Russian: return LanguageType::Russian;
    default: return LanguageType::English;
    }
}
