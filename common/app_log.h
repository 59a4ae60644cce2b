#pragma once

/// Keeps the application log, "Recovery.log" in the user's log folder, open for as long as it lives.
class AppLog
{
public:
    AppLog();
    ~AppLog();
    AppLog(const AppLog &) = delete;
    AppLog &operator=(const AppLog &) = delete;
};

// Each writes one line, from any thread; while no AppLog lives, nothing. Outside text is an argument, never the format.

[[gnu::format(printf, 1, 2)]] void logInfo(const char *format, ...);
[[gnu::format(printf, 1, 2)]] void logError(const char *format, ...);
