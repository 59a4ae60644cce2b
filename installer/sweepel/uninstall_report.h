#pragma once

// What Sweepel does while the product is removed: one usage event and, when asked, the page that confirms the removal.

#include <functional>
#include <string>
#include <vector>

/// Opens an address in the user's browser without waiting for it.
using PageOpener = std::function<void(const std::string &url)>;

/// The page confirming the removal, on the maker's web host of Service.ini; empty while no host is set.
[[nodiscard]] std::string removalPageUrl();

/// Runs the program over its arguments, the program's name first: -1 with fewer than two arguments after it, else
/// 0. Missing arguments count as empty. Only a fifth argument of exactly "2" opens the page.
int runUninstallReport(const std::vector<std::string> &arguments, const PageOpener &openPage);

/// Opens the address with xdg-open, as the user who started the uninstaller when run as root.
void openInBrowser(const std::string &url);
