#pragma once

// The stored form of the statistics outbox: the archive library's binary archive of the list of events, in this
// build's native layout.

#include <cstddef>
#include <list>
#include <string>
#include <string_view>

/// One event waiting for the collector.
struct tracking_info_type {
    std::string id;
    std::string category;
    std::string action;
    std::string label;

    template <typename Archive>
    void serialize(Archive &archive, unsigned /*version*/)
    {
        archive &id &category &action &label;
    }
};

using tracking_list = std::list<tracking_info_type>;

/// The most events the outbox keeps; the oldest go first.
inline constexpr std::size_t outboxLimit = 50;

[[nodiscard]] std::string saveOutbox(const tracking_list &events);

/// The events of a stored outbox. A damaged one, or one with more than the limit, gives none at all.
[[nodiscard]] tracking_list loadOutbox(std::string_view bytes);
