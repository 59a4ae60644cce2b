#pragma once

// The stored form of the statistics outbox: a binary archive of this build's native layout, holding the number of
// events and then each event's four texts, each as its length and its bytes.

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
};

using tracking_list = std::list<tracking_info_type>;

/// The most events the outbox keeps; the oldest go first.
inline constexpr std::size_t outboxLimit = 50;

[[nodiscard]] std::string saveOutbox(const tracking_list &events);

/// The events of a stored outbox. A damaged one, or one with more than the limit, gives none at all.
[[nodiscard]] tracking_list loadOutbox(std::string_view bytes);
