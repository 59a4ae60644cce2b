#include "installer/setup/package_runner.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace {

constexpr const char *packageManager = "/usr/bin/apt-get";
constexpr const char *elevator = "/usr/bin/pkexec";
constexpr const char *packageQuery = "/usr/bin/dpkg-query";

/// Runs a program by its absolute path with an argument vector, no shell, and waits for it without a time limit: a
/// package manager must never be interrupted.
bool runAndWait(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DEBIAN_FRONTEND", "noninteractive");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool runPackageManager(QStringList arguments)
{
    if (geteuid() == 0)
        return runAndWait(packageManager, arguments);
    arguments.prepend(packageManager);
    return runAndWait(elevator, arguments);
}

} // namespace

bool AptPackageRunner::isInstalled(const std::string &package)
{
    QProcess query;
    query.start(packageQuery, {"--show", "--showformat=${db:Status-Status}", QString::fromStdString(package)});
    return query.waitForFinished(-1) && query.readAllStandardOutput() == "installed";
}

bool AptPackageRunner::install(const std::string &package)
{
    return runPackageManager({"install", "--yes", "--no-install-recommends", QString::fromStdString(package)});
}

bool AptPackageRunner::remove(const std::string &package)
{
    return runPackageManager({"remove", "--yes", QString::fromStdString(package)});
}
