#pragma once

// The files that a backup folder stores, listed once.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Answers which stored files exist from one listing of the backup folder and its sub-folders, for a reader that looks
/// up tens of thousands of them: one directory read per folder instead of a file-system lookup per file. It answers as
/// the file system did when it was made.
class StoredFileSet
{
public:
    /// Lists the folder, which ends with "/"; a folder that cannot be read lists nothing.
    explicit StoredFileSet(std::string backupFolder);

    /// The stored file of a catalogue ID where it exists, the sub-folder first, as `storedFilePath` names it; empty
    /// when it is in neither place or the text is no file ID.
    [[nodiscard]] std::string existingPath(std::string_view fileId) const;

private:
    /// A file ID in lower case, kept without a separate allocation.
    using FileName = std::array<char, 40>;
    enum Place : std::uint8_t { InSubFolder = 1, AtTop = 2 };
    struct StoredName {
        FileName name;
        std::uint8_t places;
    };

    void listFolder(const std::string &subFolder);
    void add(const FileName &name, Place place);
    /// The slot of a name in `m_slots`: its own, or the empty one where it would go.
    [[nodiscard]] size_t slotOf(const FileName &name) const;
    void growSlots();

    std::string m_backupFolder;
    /// One per name, with the places where its file lies.
    std::vector<StoredName> m_names;
    /// An open-addressed table of indices into `m_names` plus one, 0 for a free slot; a power of two in size and at
    /// most half full. Flat, so that a look-up touches two or three cache lines.
    std::vector<std::uint32_t> m_slots;
};
