#include "recovery/services/update/update_file.h"

#include "analytics/c_http_util.h"
#include "analytics/string_in_stream.h"
#include "common/texts.h"
#include "platform/ini_file.h"
#include "platform/whole_file.h"

#include <QEventLoop>

#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

namespace {

constexpr const char *versionSection = "NOXR";
constexpr std::size_t valueLength = 7;

struct Answer {
    bool whole = false;
    std::uint32_t status = 0;
    std::string body;
};

/// One GET on a connection of its own; the size limit makes a longer answer fail.
Answer fetch(const std::string &url, std::chrono::milliseconds timeLimit)
{
    Answer answer;
    CHttpUtil http;
    http.SetTimeLimit(timeLimit);
    http.KeepResponseBody(updateFileSizeLimit - 1);
    if (!http.OpenRequest("GET", url))
        return answer;
    answer.whole = http.SendString(true, {}, true) == CHttpUtil::SentWithoutBody;
    http.GetStatusCode(answer.status);
    answer.body = http.ResponseBody();
    return answer;
}

bool isSuccess(std::uint32_t status)
{
    return status >= 200 && status < 300;
}

/// Runs the blocking work on a thread of its own so that the interface keeps painting. The fetch's time limit ends
/// it, so the join below waits at most as long as the disk takes to write one small file.
void runWhileProcessingEvents(const std::function<void()> &work)
{
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

} // namespace

QString PublishedVersion::text() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(build);
}

bool downloadToFile(const QString &url, const std::string &path, std::chrono::milliseconds timeLimit)
{
    if (url.isEmpty() || path.empty())
        return false;
    // The old copy goes and the new one is written away from the window too: a backup may keep the disk busy.
    bool stored = false;
    runWhileProcessingEvents([&, address = toUtf8String(url)] {
        std::remove(path.c_str());
        const Answer answer = fetch(address, timeLimit);
        stored = answer.whole && isSuccess(answer.status) && !replaceFile(path, answer.body);
    });
    return stored;
}

PublishedVersion readUpdateFile(const std::string &path)
{
    const std::optional<IniFile> file = IniFile::load(path);
    if (!file)
        return {};
    const auto number = [&](const char *key) { return leadingNumber(file->value(versionSection, key).value_or("0")); };
    return {number("MAJORVER"), number("MINORVER"), number("THRIDVER")};
}

int leadingNumber(std::string_view value)
{
    value = value.substr(0, valueLength);
    std::size_t position = value.find_first_not_of(" \t");
    if (position == std::string_view::npos)
        return 0;
    int sign = 1;
    if (value[position] == '+' || value[position] == '-')
        sign = value[position++] == '-' ? -1 : 1;
    int number = 0;
    for (; position < value.size() && value[position] >= '0' && value[position] <= '9'; ++position)
        number = number * 10 + (value[position] - '0');
    return sign * number;
}
