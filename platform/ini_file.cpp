#include "platform/ini_file.h"

#include "platform/whole_file.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <algorithm>

struct IniFile::Document : CSimpleIniA {
    Document() : CSimpleIniA(/*a_bIsUtf8=*/true) { SetQuotes(true); }
};

IniFile::IniFile() : m_document(std::make_unique<Document>()) {}
IniFile::IniFile(IniFile &&) noexcept = default;
IniFile &IniFile::operator=(IniFile &&) noexcept = default;
IniFile::~IniFile() = default;

std::optional<IniFile> IniFile::load(const std::string &path)
{
    if (const std::optional<std::string> pending = pendingFileContent(path))
        return parse(*pending);
    const auto text = readFileBytes(path);
    return text ? std::optional(parse(*text)) : std::nullopt;
}

IniFile IniFile::parse(std::string_view text)
{
    IniFile file;
    file.m_document->LoadData(text.data(), text.size());
    return file;
}

std::string IniFile::text() const
{
    std::string text;
    m_document->Save(text, /*a_bAddSignature=*/false);
    std::string lines;
    for (const char character : text) {
        if (character == '\n' && !lines.ends_with('\r'))
            lines += '\r';
        lines += character;
    }
    return lines;
}

std::error_code IniFile::save(const std::string &path) const
{
    // After what was handed over before, which would otherwise replace this later.
    waitForFileWrites(path);
    return replaceFile(path, text());
}

void IniFile::saveLater(const std::string &path, FileWriteFailure failed) const
{
    replaceFileLater(path, text(), FileReaders::User, std::move(failed));
}

std::vector<std::string> IniFile::sections() const
{
    Document::TNamesDepend entries;
    m_document->GetAllSections(entries);
    entries.sort(Document::Entry::LoadOrder());
    std::vector<std::string> names;
    for (const auto &entry : entries)
        names.emplace_back(entry.pItem);
    return names;
}

std::optional<std::string> IniFile::value(const std::string &section, const std::string &key) const
{
    const char *text = m_document->GetValue(section.c_str(), key.c_str());
    return text ? std::optional<std::string>(text) : std::nullopt;
}

void IniFile::setValue(const std::string &section, const std::string &key, std::string value)
{
    std::ranges::replace(value, '\r', ' ');
    std::ranges::replace(value, '\n', ' ');
    m_document->SetValue(section.c_str(), key.c_str(), value.c_str());
}

bool IniFile::remove(const std::string &section, const std::optional<std::string> &key)
{
    return m_document->Delete(section.c_str(), key ? key->c_str() : nullptr);
}
