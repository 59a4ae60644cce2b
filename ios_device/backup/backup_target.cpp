#include "ios_device/backup/backup_target.h"

#include "ios_device/util/c_error.h"
#include "ios_device/util/file_utils.h"
#include "platform/path_component.h"

#include <algorithm>
#include <filesystem>

backup_target::backup_target(std::string root, std::string folder, std::string udid)
    : m_root(util::normalize_path(root)), m_folder(std::move(folder)), m_udid(std::move(udid))
{
    if (!isPlainPathComponent(m_folder) || !isPlainPathComponent(m_udid))
        throw make_error(KESTRA_HERE, error_code::protocol_unsupported, "Invalid backup folder name [%s]",
                         (isPlainPathComponent(m_folder) ? m_udid : m_folder).c_str());
    m_directory = util::join_path(m_root, m_folder);
}

std::string backup_target::local_path(std::string_view devicePath) const
{
    std::string text(devicePath);
    std::ranges::replace(text, '\\', '/');
    if (const size_t at = text.find(m_udid); at != text.npos)
        text.replace(at, m_udid.size(), m_folder);
    else
        text = m_folder + "/" + text;
    while (text.starts_with('/'))
        text.erase(0, 1);
    const std::string resolved = std::filesystem::path(text).lexically_normal().generic_string();
    const bool inside = resolved == m_folder || resolved == m_folder + "/" || resolved.starts_with(m_folder + "/");
    if (!inside)
        throw make_error(KESTRA_HERE, error_code::protocol_unsupported, "Path outside the backup [%s]",
                         std::string(devicePath).c_str());
    return util::normalize_path(util::join_path(m_root, resolved));
}
