#include "common/app_log.h"

#include "platform/folders.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex logMutex;
std::FILE *logFile = nullptr;
int openCount = 0;

void writeLine(const char *level, const char *format, va_list arguments)
{
    const std::lock_guard lock(logMutex);
    if (!logFile)
        return;
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    const QString message = QString::vasprintf(format, arguments).trimmed().replace('\n', ' ').replace('\r', ' ');
    std::fprintf(logFile, "%s Recovery.exe (pid=%lld)(%s): %s\n", qUtf8Printable(time),
                 QCoreApplication::applicationPid(), level, qUtf8Printable(message));
    std::fflush(logFile);
}

} // namespace

AppLog::AppLog()
{
    const std::lock_guard lock(logMutex);
    if (openCount++ == 0)
        logFile = std::fopen((userLogFolder() + "Recovery.log").c_str(), "ae");
}

AppLog::~AppLog()
{
    const std::lock_guard lock(logMutex);
    if (--openCount == 0 && logFile)
        std::fclose(std::exchange(logFile, nullptr));
}

void logInfo(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    writeLine("info", format, arguments);
    va_end(arguments);
}

void logError(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    writeLine("error", format, arguments);
    va_end(arguments);
}
