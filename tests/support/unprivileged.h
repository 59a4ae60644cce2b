#pragma once

// Running part of a test as a user without privileges, so that what rests on a file's permissions is really tested
// when the suite runs as root.

#include <functional>
#include <string>

/// The user that `exitCodeAsUser` becomes.
inline constexpr unsigned unprivilegedUser = 65534;

/// Runs `body` in a child process that has become `unprivilegedUser`, with HOME and the XDG folders inside `home`
/// (which the user is given), and returns its result; -1 when the child could not drop its privileges or did not end
/// normally, as it does when it has not ended after half a minute. Only a caller that runs as root can drop them: see
/// `SKIP_UNLESS_ROOT`.
[[nodiscard]] int exitCodeAsUser(const std::string &home, const std::function<int()> &body);

[[nodiscard]] bool runsAsRoot();

#define SKIP_UNLESS_ROOT()                                                                                             \
    if (!runsAsRoot())                                                                                                 \
    GTEST_SKIP() << "needs to run as root to become a user without privileges"
