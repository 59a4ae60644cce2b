#include "analytics/ga_hit.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 9> hitTypeTexts{"pageview", "screenview", "screenview", "event",    "trans",
                                                       "item",     "timing",     "social",     "exception"};
constexpr std::array<std::string_view, 7> currencyTexts{"EUR", "CNY", "JPY", "GBP", "FRF", "USD", "CAD"};

template <std::size_t size>
std::string_view textAt(const std::array<std::string_view, size> &texts, int number)
{
    return number >= 0 && static_cast<std::size_t>(number) < size ? texts[number] : std::string_view();
}

} // namespace

std::string_view hitTypeText(int hitType)
{
    return textAt(hitTypeTexts, hitType);
}

std::string_view currencyText(int currency)
{
    return textAt(currencyTexts, currency);
}
