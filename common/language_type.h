#pragma once

#include <string>
#include <string_view>

class QLocale;

enum class LanguageType {
    Unknown,
    ChineseSimplified,
    ChineseTraditional,
    Japanese,
    German,
    English,
    French,
    Spanish,
    Italian,
    Dutch,
    Russian,
    Count
};

/// The language that a language file calls so; Unknown for any other name.
[[nodiscard]] LanguageType languageTypeFromName(std::string_view name);
[[nodiscard]] std::string languageNameFromType(LanguageType type);
/// The locale a language's texts are written for, as the toolkit names its own translations ("zh_CN", "de", ...);
/// English for Unknown.
[[nodiscard]] std::string localeNameFromType(LanguageType type);

/// The locale's language, or English when it is none of ours.
[[nodiscard]] LanguageType languageTypeFromLocale(const QLocale &locale);
