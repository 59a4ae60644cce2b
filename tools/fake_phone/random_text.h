#pragma once

#include <cstddef>
#include <string>

namespace fake_phone {

/// Random bytes from the system's generator.
[[nodiscard]] std::string randomBytes(size_t count);
/// A random identifier in upper case with hyphens, as phones and computers name each other.
[[nodiscard]] std::string randomUuid();

} // namespace fake_phone
