#pragma once

// Starting a program on behalf of the user when we may be running with more rights than that user has.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

/// The words of an argument text: blanks separate them, double quotes group blanks into one, and a backslash keeps
/// a following quote or backslash. No shell takes part, so no character has any other meaning.
[[nodiscard]] std::vector<std::string> splitArguments(std::string_view text);

/// Whether we run with an ordinary user's rights, and so start every program with those rights alone: none of our
/// real, effective and saved users is root.
[[nodiscard]] bool runsWithLimitedRights();

/// Starts a program, detached, with the program's path as its first argument and then the words of `arguments`.
/// Run by an ordinary user it starts as that user. Run as root it starts as the user who invoked us, named by
/// PKEXEC_UID, SUDO_UID or else the login's user id, with that user's groups and home; when no such user is known,
/// nothing starts: it never falls back to root.
[[nodiscard]] std::error_code startProcessUnelevated(const std::string &program, std::string_view arguments);

/// The same with our own rights, whoever we are.
[[nodiscard]] std::error_code startProcess(const std::string &program, std::string_view arguments);

/// The same with the arguments given word by word, as they are.
[[nodiscard]] std::error_code startProcessWithWords(const std::string &program, std::vector<std::string> arguments);

/// The user we act for: ourselves, or, run as root, the user who invoked us as `startProcessUnelevated` finds them;
/// nothing when root runs for no one known.
[[nodiscard]] std::optional<uid_t> invokingUser();
