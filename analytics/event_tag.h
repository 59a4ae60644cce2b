#pragma once

#include <string_view>

/// The text that names the maker in the category of every usage event of the product.
inline constexpr std::string_view usageEventTag = "/QelvoSoft-Lumeno20";
static_assert(usageEventTag.size() == 19);
