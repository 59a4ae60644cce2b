#include "tests/support/undeletable_folder.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

UndeletableFolder::UndeletableFolder(std::string path) : m_path(std::move(path))
{
    if (geteuid() != 0) {
        if (chmod(m_path.c_str(), S_IRUSR | S_IXUSR) != 0)
            m_failure = m_path + ": " + std::strerror(errno);
        return;
    }
    // Root may delete anything its mode forbids, but nothing on a read-only mount.
    if (mount(m_path.c_str(), m_path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        m_failure = "cannot bind " + m_path + ": " + std::strerror(errno);
        return;
    }
    m_mounted = true;
    if (mount(nullptr, m_path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        m_failure = "cannot make " + m_path + " read-only: " + std::strerror(errno);
}

UndeletableFolder::~UndeletableFolder()
{
    if (m_mounted)
        umount2(m_path.c_str(), MNT_DETACH);
    else
        chmod(m_path.c_str(), S_IRWXU);
}
