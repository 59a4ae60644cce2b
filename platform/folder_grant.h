#pragma once

// Sharing a folder between the signed-in users of this computer.

#include <cstddef>
#include <string>
#include <system_error>

/// The most entries that a grant's walk looks at, whatever members of the group planted below the folder.
inline constexpr std::size_t mostGrantedEntries = 100'000;

/// Lets the members of one group of signed-in users read, write and enter a folder and everything below it, also
/// what is created there later, through access-control entries; "nobody" and "nogroup" get no rights at all. Owner
/// and mode bits stay, and no symbolic link is followed. A file is granted only when it has no other name and belongs
/// to the folder's owner or the caller. Without access-control support it widens nothing and gives
/// the error. The walk looks at no more than `mostGrantedEntries` entries below the folder: past them it stops and
/// gives `std::errc::result_out_of_range`, and what it did not reach keeps its rights.
[[nodiscard]] std::error_code grantFolderAccess(const std::string &folder, const std::string &group = "users");
/// The same for a folder that is open already. When `spared` is an open folder, that folder, if the grant meets it
/// below `folder`, is left alone with everything in it.
[[nodiscard]] std::error_code grantOpenedFolderAccess(int folder, const std::string &group = "users", int spared = -1);

/// Takes from an open folder every right to create, remove or rename in it that its group, other users or its
/// access-control entries give, also what those entries would give to what is created in it later. Its owner's
/// rights and everyone's reading stay.
[[nodiscard]] std::error_code withholdFolderWrites(int folder);
