#pragma once

// Finding where a walk of a table by an integer key reads again past a damaged page.

#include <cstdint>
#include <functional>
#include <optional>

namespace SqliteRecovery {

/// True for the result codes that a damaged page gives, as against a missing table or a stopped query. A damaged file
/// header gives "not a database" once the file has opened.
[[nodiscard]] bool isDamageCode(int code);

/// Whether a walk that seeks to the key reads its first row, or the end, without a failure.
using ReadsFrom = std::function<bool(std::int64_t key)>;

/// The least key above `failed`, up to `highest`, from which a walk reads again; nothing when none does. A seek lands
/// on the page that holds its key and fails when that page is damaged: widening seeks find a key that reads and halving
/// ones the first of them, and keys that fail on the way are searched for intact pages between damaged ones.
[[nodiscard]] std::optional<std::int64_t> firstReadableKeyAfter(std::int64_t failed, std::int64_t highest,
                                                                const ReadsFrom &readsFrom);

} // namespace SqliteRecovery
