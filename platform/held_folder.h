#pragma once

// A folder that the user's files are written into, below a folder that others may be able to write.

#include <string>
#include <system_error>
#include <vector>

/// A folder held open from its making to the last file written in it, so that what is written lands in that folder
/// whatever anyone renames, removes or links along its path meanwhile.
class HeldFolder
{
public:
    /// How the folder below the chosen one turned out.
    enum class State {
        Open,
        /// A folder on the way is a link, or is not the user's: nothing may be written through it.
        Refused,
        /// A folder on the way could not be made or opened, for the reason in `error`.
        Unusable
    };

    /// Opens the chosen folder, made when missing, which may be anything the user picked (a link included), then makes
    /// each of `below` in turn where it is missing and opens it without following a link. Each must be a real folder
    /// owned by the user.
    [[nodiscard]] static HeldFolder open(const std::string &chosen, const std::vector<std::string> &below);

    HeldFolder(HeldFolder &&other) noexcept;
    HeldFolder &operator=(HeldFolder &&other) noexcept;
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;
    ~HeldFolder();

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] std::error_code error() const { return m_error; }
    /// The folder by its path as the user knows it, for showing.
    [[nodiscard]] const std::string &shownPath() const { return m_shownPath; }
    /// A path without a trailing "/" that names the open folder itself, not by its names on the way: files created
    /// below it go into the very folder that was checked. Empty unless the folder is open.
    [[nodiscard]] std::string writePath() const;

private:
    HeldFolder() = default;

    State m_state = State::Unusable;
    std::error_code m_error;
    std::string m_shownPath;
    int m_descriptor = -1;
};
