#pragma once

// The installation's id for the statistics collector, which every program of the product shares.

#include <optional>
#include <string>

/// "comn.ini" in the user's folder "QelvoBR".
[[nodiscard]] std::string clientIdFilePath();

/// The id kept in that file, made and written on first use. A file without one gives the computer's name, and a
/// blank one an empty id. Nothing when the file can be neither read nor written.
[[nodiscard]] std::optional<std::string> statisticsClientId();
