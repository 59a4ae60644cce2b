#pragma once

#include <array>
#include <cstdint>

/// The scanner kinds that one scan runs, in their order; at most five.
struct ScannerKindList {
    static constexpr std::uint32_t capacity = 5;

    std::uint32_t count = 0;
    std::array<std::uint16_t, capacity> kinds{};

    /// False, and nothing added, when the list is full.
    bool append(std::uint16_t kind)
    {
        if (count >= capacity)
            return false;
        kinds[count++] = kind;
        return true;
    }
};
