#pragma once

#include <string>

/// A value of Service.ini, which names the maker's hosts; empty when it is not set.
/// The file lies beside the program unless the environment variable LUMENO_SERVICE_INI names another.
[[nodiscard]] std::string serviceSetting(const std::string &section, const std::string &key);
