#pragma once

#include <cstdio>
#include <mutex>
#include <string>

/// The log of the HTTP form client: "QELVOLogs/<program>.log" in the user's log folder, emptied when it has grown past
/// 256 KiB by the time it opens. A file named like the program with ".show-log" added makes it mirror each record,
/// without its level, on the standard error output.
class CHttpLog
{
public:
    enum Level { Info, Warning, Error };

    /// The one log of the process. It lives until the process ends, so that any thread can still write.
    [[nodiscard]] static CHttpLog &instance();

    /// Appends "<level>message (source, line, local time)". Outside text is an argument, never the format.
    [[gnu::format(printf, 5, 6)]] void Write(const char *source, int line, Level level, const char *format, ...);

    [[nodiscard]] const std::string &path() const { return m_path; }

    /// Opens the log at that path; `instance` uses the program's own.
    CHttpLog(std::string path, bool mirror);
    ~CHttpLog();
    CHttpLog(const CHttpLog &) = delete;
    CHttpLog &operator=(const CHttpLog &) = delete;

private:
    std::string m_path;
    std::FILE *m_file = nullptr;
    bool m_mirror;
    std::mutex m_lock;
};
