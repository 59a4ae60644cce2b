#pragma once

// The parsers that take a path read the fuzzer's bytes from one scratch file of the process.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

/// A folder of this process under the system's temporary folder, made on first use and removed at exit.
inline const std::filesystem::path &scratchFolder()
{
    struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("lumeno-fuzz-" + std::to_string(::getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

/// Writes the bytes to the file of that name in the scratch folder and returns its path.
inline std::string writeInput(const std::uint8_t *data, std::size_t size, const std::string &name = "input")
{
    const std::filesystem::path path = scratchFolder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    return path.string();
}

} // namespace fuzz
