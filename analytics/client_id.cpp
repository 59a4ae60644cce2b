#include "analytics/client_id.h"

#include "common/paths.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

#include <QUuid>

#include <unistd.h>

#include <array>
#include <mutex>

namespace {

constexpr const char *section = "COMN";
constexpr const char *key = "MARK";
constexpr std::size_t longestId = 128;

std::string computerName()
{
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0)
        return {};
    return name.data();
}

/// Cut to a size without splitting a character.
std::string shortened(std::string id)
{
    if (id.size() <= longestId)
        return id;
    std::size_t end = longestId;
    while (end > 0 && (static_cast<unsigned char>(id[end]) & 0xC0) == 0x80)
        --end;
    id.resize(end);
    return id;
}

std::optional<std::string> readId(const std::string &path)
{
    if (!fileExists(path))
        return std::nullopt;
    const std::optional<IniFile> file = IniFile::load(path);
    if (!file)
        return std::nullopt;
    return file->value(section, key).value_or(computerName());
}

void writeNewId(const std::string &path)
{
    if (!createPrivateFolder(parentPathOf(path)))
        return;
    IniFile file = IniFile::load(path).value_or(IniFile());
    file.setValue(section, key, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    (void)file.save(path);
}

} // namespace

std::string clientIdFilePath()
{
    return userDataHome() + "QelvoBR/comn.ini";
}

std::optional<std::string> statisticsClientId()
{
    // Two first sends at once would each make an id.
    static std::mutex creation;
    const std::lock_guard lock(creation);
    const std::string path = clientIdFilePath();
    std::optional<std::string> id = readId(path);
    if (!id) {
        writeNewId(path);
        id = readId(path);
    }
    if (!id)
        return std::nullopt;
    return shortened(std::move(*id));
}
