#pragma once

#include <string_view>

/// Whether a name from outside, such as a phone's identifier, stays inside the folder that it is joined to.
[[nodiscard]] constexpr bool isPlainPathComponent(std::string_view name)
{
    constexpr std::string_view separatorsAndNul("/\\\0", 3);
    return !name.empty() && name != "." && name != ".." && name.find_first_of(separatorsAndNul) == name.npos;
}
