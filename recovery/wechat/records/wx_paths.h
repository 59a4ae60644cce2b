#pragma once

// Where the chat app keeps its files in a backup.

#include <string>
#include <string_view>

/// The backup domain of the chat app's own files.
inline constexpr std::string_view wxAppDomain = "AppDomain-com.tencent.xin";
/// The domain that the app shares with its extensions, where head images lie.
inline constexpr std::string_view wxGroupDomain = "AppDomainGroup-group.com.tencent.xin";

/// The account hash of a path inside an account's folder ("Documents/", 32 characters, "/"), or empty. A folder of
/// 32 zeros belongs to no account.
[[nodiscard]] std::string wxAccountMd5FromPath(std::string_view relativePath);

/// The host of the chat service's head images, which marks an address among an older profile's objects. Service.ini
/// may name another under [Chat] HeadImageHost.
[[nodiscard]] std::string wxHeadImageHost();
