#pragma once

// The small file on the maker's server that names the newest version, and how it is fetched and read.

#include <QString>

#include <chrono>
#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

/// The version that an update file publishes.
struct PublishedVersion {
    int major = 0;
    int minor = 0;
    int build = 0;

    auto operator<=>(const PublishedVersion &) const = default;

    /// "major.minor.build".
    [[nodiscard]] QString text() const;
};

/// An answer this long or longer is no update file.
constexpr std::size_t updateFileSizeLimit = 512;

/// How long a download may take in all.
constexpr std::chrono::milliseconds updateDownloadTimeLimit{5000};

/// Fetches an update file into `path`, deleting any earlier copy first. True only for a whole answer with a 2xx status
/// and fewer than `updateFileSizeLimit` bytes. The calling thread's event loop runs meanwhile.
[[nodiscard]] bool downloadToFile(const QString &url, const std::string &path,
                                  std::chrono::milliseconds timeLimit = updateDownloadTimeLimit);

/// The version in an update file. What it lacks, or the file itself, reads as 0.
[[nodiscard]] PublishedVersion readUpdateFile(const std::string &path);

/// The number at the start of an update file's value: blanks and a sign may lead, reading stops at the first other
/// character, and only the first seven characters count. No digits give 0.
[[nodiscard]] int leadingNumber(std::string_view value);
