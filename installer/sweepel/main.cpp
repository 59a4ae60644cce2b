// Sweepel: run by the uninstaller, it reports the removal and may open the page that confirms it.

#include "installer/sweepel/uninstall_report.h"

int main(int argc, char *argv[])
{
    return runUninstallReport(std::vector<std::string>(argv, argv + argc), openInBrowser);
}
