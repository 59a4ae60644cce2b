#pragma once

// Where a backup goes, and how the paths that a phone names are kept inside it.

#include <string>
#include <string_view>

class backup_target
{
public:
    /// `folder` and `udid` must each be one plain path component; otherwise a CError, before anything is created.
    backup_target(std::string root, std::string folder, std::string udid);

    [[nodiscard]] const std::string &root() const { return m_root; }
    [[nodiscard]] const std::string &folder() const { return m_folder; }
    [[nodiscard]] const std::string &udid() const { return m_udid; }
    /// The root joined with the folder.
    [[nodiscard]] const std::string &directory() const { return m_directory; }

    /// Maps a phone's path into the backup directory: its first UniqueDeviceID becomes the folder, otherwise the
    /// path is taken as relative to the folder. "\" counts as "/", dot segments are resolved, and a result outside
    /// the directory is refused with 0xE4000014.
    [[nodiscard]] std::string local_path(std::string_view devicePath) const;

private:
    std::string m_root;
    std::string m_folder;
    std::string m_udid;
    std::string m_directory;
};
