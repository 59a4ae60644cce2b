#include "platform/service_settings.h"

#include "platform/folders.h"
#include "platform/ini_file.h"

#include <cstdlib>

std::string serviceSetting(const std::string &section, const std::string &key)
{
    const char *otherPath = std::getenv("LUMENO_SERVICE_INI");
    const auto file = IniFile::load(otherPath && *otherPath ? otherPath : moduleDirectory() + "Service.ini");
    return file ? file->value(section, key).value_or("") : "";
}
