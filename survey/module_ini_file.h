#pragma once

#include <QStringList>

#include <optional>
#include <string>

/// An ini file in the program's own folder.
class ModuleIniFile
{
public:
    /// Points at the file of that name beside the program.
    void setFile(const std::string &name);
    [[nodiscard]] const std::string &path() const { return m_path; }

    bool writeString(const std::string &section, const std::string &key, const std::string &value);
    [[nodiscard]] std::string readString(const std::string &section, const std::string &key,
                                         const std::string &fallback) const;
    /// The value as a number; `fallback` when it is missing or no number.
    [[nodiscard]] int readInt(const std::string &section, const std::string &key, int fallback) const;
    /// Remove a section with its keys, or one key; true also when there was nothing to remove.
    bool deleteSection(const std::string &section);
    bool deleteKey(const std::string &section, const std::string &key);
    /// Adds the file's section names in file order and counts them.
    void sectionNames(QStringList &names, int &count) const;

private:
    bool remove(const std::string &section, const std::optional<std::string> &key);

    std::string m_path;
};
