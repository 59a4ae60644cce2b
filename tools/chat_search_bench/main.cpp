// Searches every chat account of a backup folder as the chat search does, and prints the search's seconds, how far
// the memory grew at its peak while it ran in MB, and the matched chats and messages. The scan before it is not
// counted.
//   bench-chat-search FOLDER KIND KEYWORD

#include "common/cversion.h"
#include "common/language_manager.h"
#include "common/texts.h"
#include "platform/folders.h"
#include "recovery/backup/backup_index.h"
#include "recovery/backup/scan_host.h"
#include "recovery/backup/scan_results/ri_tencent_wx.h"
#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/search/engine/chat_search.h"
#include "recovery/ui/search/highlight/keyword_match.h"
#include "recovery/ui/search/records/i_wx_msg_record.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/scan_wx.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

class BackupFolder : public ScanHost
{
public:
    explicit BackupFolder(const std::string &folder) : m_index(std::make_shared<BackupIndex>())
    {
        if (!m_index->load(CVersion("15.0"), folder))
            m_index.reset();
    }

    [[nodiscard]] std::shared_ptr<BackupIndex> backupIndex() const override { return m_index; }

private:
    std::shared_ptr<BackupIndex> m_index;
};

/// A line of the process's status, in kB: "VmRSS" now, "VmHWM" its peak since the peak was last reset.
long statusKilobytes(const char *name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(std::string(name) + ":", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return 0;
}

/// Starts a new peak at the current size, so that the scan's own peak does not hide the search's.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench-chat-search FOLDER KIND KEYWORD\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QApplication application(argc, argv);
    // Dates are matched in the program's own format, as in the product.
    if (!LanguageManager::instance().load(toQString(moduleDirectory() + "TXLang.ini")))
        return 1;

    BackupFolder host(argv[1]);
    ScanWx scanner;
    scanner.setHeadImageLoader([](WxContact &) {});
    if (!scanner.run(0, &host))
        return 1;
    std::vector<std::unique_ptr<WxAccountMap>> maps;
    for (auto &result : scanner.takeResults())
        if (result->type == RecoveryInfoType::TencentWx)
            maps.emplace_back(static_cast<RI_TencentWx &>(*result).accountMap());

    SearchRequest request;
    request.kind = argv[2][0];
    request.text = QString::fromUtf8(argv[3]);
    const QRegularExpression keyword = keywordExpression(request.text);
    ChatBubbleStyle style;
    style.init();
    style.setWidth(500);

    resetPeak();
    const long sizeBefore = statusKilobytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    size_t chats = 0;
    size_t records = 0;
    for (const auto &map : maps) {
        if (!map)
            continue;
        for (auto &[userName, account] : map->accounts()) {
            for (const TalkMatch &match : searchAccount(account, request, keyword, &style)) {
                ++chats;
                records += match.records.size();
                for (IWxMsgRecord *record : match.records)
                    delete record;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %.0f %zu %zu\n", seconds, (statusKilobytes("VmHWM") - sizeBefore) / 1024.0, chats, records);
    return 0;
}
