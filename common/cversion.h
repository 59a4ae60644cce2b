#pragma once

#include <array>
#include <compare>
#include <string>
#include <string_view>

/// Whether the text is one or more decimal digits.
[[nodiscard]] bool isAllDigits(std::string_view text);

/// A version number of two to four parts. All parts are 0 until a text has been parsed.
class CVersion
{
public:
    CVersion() = default;
    explicit CVersion(std::string_view text) { parse(text); }

    /// Takes "2.0", "2.0.0" or "10.3.1.7"; a last piece that is no number is ignored. Changes nothing when it fails.
    bool parse(std::string_view text);

    [[nodiscard]] int major() const { return m_parts[0]; }
    [[nodiscard]] int minor() const { return m_parts[1]; }
    [[nodiscard]] int build() const { return m_parts[2]; }
    [[nodiscard]] int revision() const { return m_parts[3]; }

    auto operator<=>(const CVersion &) const = default;

private:
    std::array<int, 4> m_parts{};
};

/// The version of the running program.
[[nodiscard]] CVersion programCVersion();

/// The version text of one of our programs in a folder: ours when the program is there, else empty.
[[nodiscard]] std::string siblingProgramVersion(const std::string &folder, const std::string &name);
