#include "survey/module_ini_file.h"

#include "common/texts.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

#include <charconv>

void ModuleIniFile::setFile(const std::string &name)
{
    m_path = moduleDirectory() + name;
}

bool ModuleIniFile::writeString(const std::string &section, const std::string &key, const std::string &value)
{
    IniFile file = IniFile::load(m_path).value_or(IniFile());
    file.setValue(section, key, value);
    return !file.save(m_path);
}

bool ModuleIniFile::deleteSection(const std::string &section)
{
    return remove(section, std::nullopt);
}

bool ModuleIniFile::deleteKey(const std::string &section, const std::string &key)
{
    return remove(section, key);
}

bool ModuleIniFile::remove(const std::string &section, const std::optional<std::string> &key)
{
    // Nothing to remove leaves the file, or its absence, as it is.
    auto file = IniFile::load(m_path);
    if (!file || !file->remove(section, key))
        return true;
    return !file->save(m_path);
}

std::string ModuleIniFile::readString(const std::string &section, const std::string &key,
                                      const std::string &fallback) const
{
    const auto file = IniFile::load(m_path);
    return file ? file->value(section, key).value_or(fallback) : fallback;
}

int ModuleIniFile::readInt(const std::string &section, const std::string &key, int fallback) const
{
    const std::string text = readString(section, key, {});
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end != text.data() ? value : fallback;
}

void ModuleIniFile::sectionNames(QStringList &names, int &count) const
{
    const auto file = IniFile::load(m_path);
    if (!file)
        return;
    for (const std::string &section : file->sections()) {
        names << toQString(section);
        ++count;
    }
}
