// bench-chat-paging DIR --ios VERSION: scans the backup's chats as the product does and times the chat engine's paging
// of the conversation with the most messages. Prints "FIRST LAST MESSAGES": the median seconds of its first page and
// of its last page, and how many messages it holds. Exits with 1 when the backup has no conversation with messages.

#include "recovery/wechat/messages/wx_msg_index.h"
#include "recovery/wechat/records/wx_session.h"
#include "tools/inspect_backup/chat_scan.h"
#include "tools/inspect_backup/inspect_options.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// As many messages as the chat view shows at once.
constexpr int pageSize = 12;
constexpr int rounds = 21;

double median(std::vector<double> values)
{
    std::ranges::nth_element(values, values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2));
    return values[values.size() / 2];
}

/// The seconds that one page takes to be made, from messages that no earlier call cached.
double pageSeconds(WxSession &session, int pageIndex)
{
    const auto start = std::chrono::steady_clock::now();
    const std::vector<WxChatMsg> *page = session.queryPage(WxMsgAll, pageSize, pageIndex);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    if (!page || page->empty())
        std::fprintf(stderr, "Page %d came back empty\n", pageIndex);
    return taken.count();
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication application(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::optional<InspectOptions> options = parseInspectOptions(arguments);
    if (!options || options->folder.empty()) {
        std::fputs("usage: bench-chat-paging DIR --ios VERSION\n", stderr);
        return 2;
    }
    if (options->folder.back() != '/')
        options->folder += '/';

    const auto maps = scanChats(*options);
    WxSession *longest = nullptr;
    for (const auto &map : maps)
        for (auto &[userName, account] : map->accounts())
            for (auto &[peer, session] : account.sessions)
                if (!longest || session.msgIndex.count(WxMsgAll) > longest->msgIndex.count(WxMsgAll))
                    longest = &session;
    const int messages = longest ? longest->msgIndex.count(WxMsgAll) : 0;
    if (messages == 0) {
        std::fputs("There is no conversation with messages\n", stderr);
        return 1;
    }

    const int lastPage = (messages - 1) / pageSize;
    // A page in the middle first, so that neither end pays for what the first query of a conversation prepares.
    static_cast<void>(pageSeconds(*longest, lastPage / 2));
    std::vector<double> first;
    std::vector<double> last;
    for (int round = 0; round < rounds; ++round) {
        first.push_back(pageSeconds(*longest, 0));
        last.push_back(pageSeconds(*longest, lastPage));
    }
    std::printf("%.9f %.9f %d\n", median(first), median(last), messages);
    return 0;
}
