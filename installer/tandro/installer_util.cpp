#include "installer/tandro/installer_util.h"

#include "platform/form_encoding.h"
#include "platform/whole_file.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cpuid.h>
#include <sys/utsname.h>

#include <cstdio>
#include <sstream>

namespace util {
namespace {

constexpr const char *osReleaseFile = "/etc/os-release";
constexpr const char *machineIdFile = "/etc/machine-id";
constexpr std::string_view prettyNameKey = "PRETTY_NAME=";
/// The name space of this program's machine ids: the same computer gets another id from every other program.
constexpr const char *machineIdNamespace = "6f1d2c3e-8a47-4b5e-9c10-4e6b1f2a7d93";
constexpr unsigned processorSignatureLeaf = 1;

std::string unquoted(std::string value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

std::string prettyName()
{
    const std::optional<std::string> release = readFileBytes(osReleaseFile);
    if (!release)
        return {};
    std::istringstream lines(*release);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(prettyNameKey))
            return unquoted(line.substr(prettyNameKey.size()));
    return {};
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::string processorSignature()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(processorSignatureLeaf, &eax, &ebx, &ecx, &edx))
        return "unknown";
    char text[17] = {};
    std::snprintf(text, sizeof text, "%08X%08X", edx, eax);
    return text;
}

} // namespace

std::string windows_product_name()
{
    if (std::string name = prettyName(); !name.empty())
        return name;
    utsname system{};
    if (uname(&system) != 0)
        return {};
    return std::string(system.sysname) + ' ' + system.release;
}

std::string machine_bits_suffix()
{
    utsname system{};
    const bool is64 = uname(&system) == 0 && std::string_view(system.machine).find("64") != std::string_view::npos;
    return is64 ? " x64" : " x86";
}

std::string machine_id_from(std::string_view machineIdText)
{
    const std::string text = trimmed(machineIdText);
    if (text.empty())
        return {};
    const boost::uuids::name_generator_sha1 generate(boost::uuids::string_generator()(machineIdNamespace));
    return boost::algorithm::to_upper_copy(boost::uuids::to_string(generate(text)));
}

std::string machine_id()
{
    if (std::string id = machine_id_from(readFileBytes(machineIdFile).value_or("")); !id.empty())
        return id;
    return processorSignature();
}

std::string uuid_text(bool upperCase, bool keepDashes)
{
    std::string text = boost::uuids::to_string(boost::uuids::random_generator()());
    if (upperCase)
        boost::algorithm::to_upper(text);
    if (!keepDashes)
        std::erase(text, '-');
    return text;
}

std::string join_form_fields(const form_fields &fields)
{
    std::string body;
    for (const auto &[key, value] : fields) {
        if (key.empty() || value.empty())
            continue;
        if (!body.empty())
            body += '&';
        appendFormEncoded(body, key);
        body += '=';
        appendFormEncoded(body, value);
    }
    return body;
}

} // namespace util
