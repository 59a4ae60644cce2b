#include "installer/sweepel/uninstall_report.h"

#include "analytics/c_ga_help.h"
#include "analytics/event_tag.h"
#include "platform/service_settings.h"
#include "platform/unelevated_start.h"

namespace {

constexpr size_t fewestArguments = 3;
constexpr size_t categoryArgument = 2;
constexpr size_t actionArgument = 3;
constexpr size_t labelArgument = 4;
constexpr size_t pageArgument = 5;
constexpr const char *openPageSwitch = "2";
constexpr const char *categoryPrefix = "Vesh";
constexpr const char *removalPagePath = "/campaign/marvent-trial-uninstall-completed.html";
constexpr const char *browserOpener = "/usr/bin/xdg-open";

std::string argumentAt(const std::vector<std::string> &arguments, size_t position)
{
    return position < arguments.size() ? arguments[position] : std::string();
}

/// A host name, with a port if any: nothing that could end the address or the word it is passed in.
bool isPlainHost(const std::string &host)
{
    return !host.empty() && host.find_first_of(" \t\r\n\"'\\/?#@") == std::string::npos;
}

} // namespace

std::string removalPageUrl()
{
    const std::string host = serviceSetting("Installer", "WebHost");
    return isPlainHost(host) ? "https://" + host + removalPagePath : std::string();
}

int runUninstallReport(const std::vector<std::string> &arguments, const PageOpener &openPage)
{
    if (arguments.size() < fewestArguments)
        return -1;
    if (argumentAt(arguments, pageArgument) == openPageSwitch)
        if (const std::string url = removalPageUrl(); !url.empty())
            openPage(url);
    const std::string category = categoryPrefix + argumentAt(arguments, categoryArgument) + std::string(usageEventTag);
    GetGAHelp().SendEventWithin(quickSendTimeLimit, category.c_str(), argumentAt(arguments, actionArgument).c_str(),
                                argumentAt(arguments, labelArgument).c_str());
    return 0;
}

void openInBrowser(const std::string &url)
{
    // The address is one word: it holds no quote, blank or backslash. A page that cannot be opened changes nothing
    // for the removal, and the program writes nothing of its own.
    (void)startProcessUnelevated(browserOpener, '"' + url + '"');
}
