#include "tools/inspect_backup/inspect_options.h"

#include <string_view>

namespace {

/// One option of the command line, and what it sets.
struct Option {
    std::string_view name;
    bool takesValue;
    void (*apply)(InspectOptions &options, const std::string &value);
};

constexpr Option options[] = {
    {"--ios", true, [](InspectOptions &options, const std::string &value) { options.iosVersion = value; }},
    {"--summary", false, [](InspectOptions &options, const std::string &) { options.summary = true; }},
    {"--without-chats", false, [](InspectOptions &options, const std::string &) { options.withoutChats = true; }},
    {"--free-space", true, [](InspectOptions &options, const std::string &value) { options.freeSpaceFile = value; }},
};

const Option *optionNamed(std::string_view name)
{
    for (const Option &option : options)
        if (option.name == name)
            return &option;
    return nullptr;
}

} // namespace

std::optional<InspectOptions> parseInspectOptions(const std::vector<std::string> &arguments)
{
    InspectOptions result;
    bool hasFolder = false;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string &argument = arguments[index];
        if (const Option *option = optionNamed(argument)) {
            if (option->takesValue && index + 1 >= arguments.size())
                return std::nullopt;
            option->apply(result, option->takesValue ? arguments[++index] : std::string());
        } else if (argument.starts_with("--") || hasFolder) {
            return std::nullopt;
        } else {
            result.folder = argument;
            hasFolder = true;
        }
    }
    if (hasFolder == !result.freeSpaceFile.empty())
        return std::nullopt;
    return result;
}

const char *inspectUsage()
{
    return "usage: inspect-backup DIR --ios VERSION [--summary] [--without-chats]\n"
           "       inspect-backup --free-space FILE\n";
}
