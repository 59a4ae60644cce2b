#pragma once

#include <string>

/// Keeps a folder's contents from being deleted while it lives, for root too: as root the folder is bound read-only
/// onto itself, for anyone else its mode forbids writes. Restores the folder when it ends.
class UndeletableFolder
{
public:
    explicit UndeletableFolder(std::string path);
    ~UndeletableFolder();
    UndeletableFolder(const UndeletableFolder &) = delete;
    UndeletableFolder &operator=(const UndeletableFolder &) = delete;

    /// False when the folder could not be protected, with the reason in `failure`.
    [[nodiscard]] bool holds() const { return m_failure.empty(); }
    [[nodiscard]] const std::string &failure() const { return m_failure; }

private:
    std::string m_path;
    bool m_mounted = false;
    std::string m_failure;
};
