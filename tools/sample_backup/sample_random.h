#pragma once

// Repeatable choices for made-up data.

#include <cstdint>
#include <random>
#include <span>

/// The same seed gives the same sequence with every standard library: the engine is fully specified, and no
/// distribution, whose results the standard leaves open, is used.
class SampleRandom
{
public:
    explicit SampleRandom(std::uint32_t seed) : m_engine(seed) {}

    /// A number from 0 to `count` - 1.
    std::uint32_t below(std::uint32_t count) { return static_cast<std::uint32_t>(m_engine() % count); }

    /// True in about `percent` cases out of a hundred.
    bool chance(std::uint32_t percent) { return below(100) < percent; }

    template <class T>
    const T &pick(std::span<const T> items)
    {
        return items[below(static_cast<std::uint32_t>(items.size()))];
    }

private:
    std::mt19937 m_engine;
};
