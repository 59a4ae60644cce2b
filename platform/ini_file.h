#pragma once

#include "platform/file_writer.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

/// A UTF-8 ini document. Names are matched without regard to ASCII case; comments and order survive a save.
class IniFile
{
public:
    IniFile();
    IniFile(IniFile &&) noexcept;
    IniFile &operator=(IniFile &&) noexcept;
    ~IniFile();

    /// Nothing when the file is missing or unreadable. A content that `saveLater` handed over and that is not on the
    /// disk yet is read as the file.
    [[nodiscard]] static std::optional<IniFile> load(const std::string &path);
    [[nodiscard]] static IniFile parse(std::string_view text);

    /// Writes CR LF lines without a byte-order mark, through replaceFile.
    [[nodiscard]] std::error_code save(const std::string &path) const;
    /// Saves as `save` does, on the file writer's thread, and returns at once: for a window, whose thread must never
    /// wait on a busy disk. `failed` hears of a failure.
    void saveLater(const std::string &path, FileWriteFailure failed = {}) const;

    /// The document as `save` writes it.
    [[nodiscard]] std::string text() const;

    [[nodiscard]] std::vector<std::string> sections() const;
    [[nodiscard]] std::optional<std::string> value(const std::string &section, const std::string &key) const;

    /// Line breaks in the value become blanks, so that no text can add keys of its own.
    void setValue(const std::string &section, const std::string &key, std::string value);
    /// Removes one key, or with no key the whole section; true when there was something to remove.
    bool remove(const std::string &section, const std::optional<std::string> &key = std::nullopt);

private:
    struct Document;
    std::unique_ptr<Document> m_document;
};
