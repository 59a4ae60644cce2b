#pragma once

#include <string>

/// The version of every program, as "major.minor.build".
[[nodiscard]] std::string programVersion();

/// "V" and the version.
[[nodiscard]] std::string programVersionTag();
