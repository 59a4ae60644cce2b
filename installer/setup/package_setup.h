#pragma once

// Installs the system packages that talking to a phone needs, or removes again those that an earlier install added.

#include "installer/setup/package_runner.h"

#include <functional>
#include <string>
#include <vector>

/// The packages, in the order in which both modes handle them.
[[nodiscard]] const std::vector<std::string> &setupPackages();

/// Where the record of what setup installed lies.
[[nodiscard]] std::string setupRecordPath();

class PackageSetup
{
public:
    enum class Mode { Install, Uninstall };

    /// The mode of a command line: only the single argument "uninstall" removes.
    [[nodiscard]] static Mode modeOf(int argc, char **argv);

    PackageSetup(Mode mode, PackageRunner &runner, std::string recordPath);

    /// Handles every package in turn, reporting the progress in percent before each and 100 at the end. A package that
    /// fails is named on standard error and the others are still handled. True when none failed. An install whose
    /// record cannot be written adds nothing.
    bool run(const std::function<void(int percent)> &progress);

private:
    // The work of each mode; they differ only in what `handle` does with a package.
    bool installWorker(const std::function<void(int percent)> &progress);
    bool uninstallWorker(const std::function<void(int percent)> &progress);
    bool handleEvery(const std::function<void(int percent)> &progress);
    bool handle(const std::string &package, std::vector<std::string> &record);

    Mode m_mode;
    PackageRunner &m_runner;
    std::string m_recordPath;
};
