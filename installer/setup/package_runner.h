#pragma once

// What setup does to the system's packages, behind an interface so that tests never touch them.

#include <string>

class PackageRunner
{
public:
    virtual ~PackageRunner() = default;

    [[nodiscard]] virtual bool isInstalled(const std::string &package) = 0;
    /// Both wait until the package manager has finished; true when it succeeded.
    [[nodiscard]] virtual bool install(const std::string &package) = 0;
    [[nodiscard]] virtual bool remove(const std::string &package) = 0;
};

/// The system's package manager, taking packages only from the system's own signed sources. Not being root, it asks
/// for the right through pkexec.
class AptPackageRunner : public PackageRunner
{
public:
    bool isInstalled(const std::string &package) override;
    bool install(const std::string &package) override;
    bool remove(const std::string &package) override;
};
