#pragma once

// Sharing a folder between the signed-in users of this computer.

#include <string>
#include <system_error>

/// Lets the members of one group of signed-in users read, write and enter a folder and everything below it, also
/// what is created there later, through access-control entries; "nobody" and "nogroup" get no rights at all. Owner
/// and mode bits stay, and no symbolic link is followed. Without access-control support it widens nothing and gives
/// the error.
[[nodiscard]] std::error_code grantFolderAccess(const std::string &folder, const std::string &group = "users");
