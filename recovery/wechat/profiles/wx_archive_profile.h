#pragma once

#include <optional>
#include <string>
#include <string_view>

/// An account's own profile as the older keyed-archive settings file keeps it.
struct WxArchiveProfile {
    std::string userName;
    std::string nickname;
    std::string alias;
    std::string headImgUrl;
};

/// Reads a keyed archive (binary or XML property list) of version 100000; nothing when the bytes are not one.
/// `headImageHost` is the host whose addresses count as head images wherever they stand among the objects.
[[nodiscard]] std::optional<WxArchiveProfile> readArchiveProfile(std::string_view bytes,
                                                                 std::string_view headImageHost);
