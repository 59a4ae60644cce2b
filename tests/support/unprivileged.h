#pragma once

// Running part of a test as a user without privileges, so that what rests on a file's permissions is really tested
// when the suite runs as root.

#include <sys/types.h>

#include <functional>
#include <string>

/// The user that `exitCodeAsUser` becomes.
inline constexpr unsigned unprivilegedUser = 65534;

/// Runs `body` in a child process that has become `unprivilegedUser`, with HOME and the XDG folders inside `home`
/// (which the user is given), and returns its result; -1 when the child could not drop its privileges or did not end
/// normally, as it does when it has not ended after half a minute. Only a caller that runs as root can drop them: see
/// `SKIP_UNLESS_ROOT`.
[[nodiscard]] int exitCodeAsUser(const std::string &home, const std::function<int()> &body);

/// A user beside the one under test, who may write where every user may, as in a sticky folder.
inline constexpr unsigned otherUser = 12345;

/// Runs `body` in a child process that has become `otherUser`, in its own group or in `group`, and returns whether it
/// said true; false too when the child could not become that user. Only a caller that runs as root can: see
/// `SKIP_UNLESS_ROOT`.
[[nodiscard]] bool succeedsAsOtherUser(const std::function<bool()> &body, gid_t group = otherUser);

/// Starts `body` in a child process that has become `otherUser`, for as long as the caller needs it; the child ends
/// at `endChild`, or by itself after half a minute. Only a caller that runs as root can: see `SKIP_UNLESS_ROOT`.
[[nodiscard]] pid_t startAsOtherUser(const std::function<void()> &body);
/// Ends a child of `startAsOtherUser`; false when it had already ended, as one that could not become the user does.
bool endChild(pid_t child);

/// Whether `remove`, called again and again on a folder that `otherUser` keeps making anew in a folder that it may
/// write, while it swaps a folder below for a link to a folder of the caller's and back, ever removed a file of the
/// caller's folder. It tries for a few seconds, or until a file is gone. Only a caller that runs as root can: see
/// `SKIP_UNLESS_ROOT`.
[[nodiscard]] bool removalReachesThroughSwappedFolders(const std::function<void(const std::string &tree)> &remove);

[[nodiscard]] bool runsAsRoot();

#define SKIP_UNLESS_ROOT()                                                                                             \
    if (!runsAsRoot())                                                                                                 \
    GTEST_SKIP() << "needs to run as root to become a user without privileges"
