#include "installer/setup/package_setup.h"

#include "platform/folders.h"
#include "platform/whole_file.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

constexpr int firstProgress = 5;
constexpr int doneProgress = 100;

/// The progress before the package at `index` of `count`: 5, then even steps.
int progressBefore(size_t index, size_t count)
{
    return index == 0 ? firstProgress : static_cast<int>(index * doneProgress / count);
}

/// A record names a few packages; a larger file is none.
constexpr size_t largestRecord = 64 * 1024;

/// The packages of ours that the record names. Only root's own record, or the caller's, is believed, and only when
/// no one else can have written it: the computer's folder may have been opened to its users before. Of that record
/// nothing but our own package names is kept.
std::vector<std::string> readRecord(const std::string &path)
{
    std::vector<std::string> packages;
    std::istringstream lines(readTrustedFile(path, largestRecord).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (std::ranges::find(setupPackages(), line) != setupPackages().end() &&
            std::ranges::find(packages, line) == packages.end())
            packages.push_back(line);
    }
    return packages;
}

bool writeRecord(const std::string &path, const std::vector<std::string> &packages)
{
    std::string content;
    for (const std::string &package : packages)
        content += package + '\n';
    // Both kinds of caller read it: the record is the computer's, like the packages it lists.
    return !replaceFile(path, content, FileReaders::Everyone);
}

} // namespace

const std::vector<std::string> &setupPackages()
{
    static const std::vector<std::string> packages = {"usbmuxd"};
    return packages;
}

std::string setupRecordPath()
{
    return machineDataFolder() + "setup-installed";
}

PackageSetup::Mode PackageSetup::modeOf(int argc, char **argv)
{
    return argc == 2 && std::string_view(argv[1]) == "uninstall" ? Mode::Uninstall : Mode::Install;
}

PackageSetup::PackageSetup(Mode mode, PackageRunner &runner, std::string recordPath)
    : m_mode(mode), m_runner(runner), m_recordPath(std::move(recordPath))
{
}

bool PackageSetup::run(const std::function<void(int percent)> &progress)
{
    return m_mode == Mode::Install ? installWorker(progress) : uninstallWorker(progress);
}

bool PackageSetup::installWorker(const std::function<void(int percent)> &progress)
{
    // A package added without a note of it would stay after every removal, so nothing is added where none can be kept.
    if (!writeRecord(m_recordPath, readRecord(m_recordPath))) {
        std::fprintf(stderr, "setup: could not write %s\n", m_recordPath.c_str());
        progress(doneProgress);
        return false;
    }
    return handleEvery(progress);
}

bool PackageSetup::uninstallWorker(const std::function<void(int percent)> &progress)
{
    return handleEvery(progress);
}

bool PackageSetup::handleEvery(const std::function<void(int percent)> &progress)
{
    std::vector<std::string> record = readRecord(m_recordPath);
    const std::vector<std::string> &packages = setupPackages();
    bool allDone = true;
    for (size_t index = 0; index < packages.size(); ++index) {
        progress(progressBefore(index, packages.size()));
        if (!handle(packages[index], record)) {
            std::fprintf(stderr, "setup: could not %s %s\n", m_mode == Mode::Install ? "install" : "remove",
                         packages[index].c_str());
            allDone = false;
        }
    }
    if (!writeRecord(m_recordPath, record)) {
        std::fprintf(stderr, "setup: could not write %s\n", m_recordPath.c_str());
        allDone = false;
    }
    progress(doneProgress);
    return allDone;
}

bool PackageSetup::handle(const std::string &package, std::vector<std::string> &record)
{
    const bool recorded = std::ranges::find(record, package) != record.end();
    if (m_mode == Mode::Install) {
        // A package that was there before belongs to the system, not to us: an uninstall must leave it.
        if (m_runner.isInstalled(package))
            return true;
        if (!m_runner.install(package))
            return false;
        if (!recorded)
            record.push_back(package);
        return true;
    }
    if (!recorded)
        return true;
    if (!m_runner.remove(package))
        return false;
    std::erase(record, package);
    return true;
}
