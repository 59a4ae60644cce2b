#include "recovery/ui/shell/history_pages/history_folder_deletion.h"

#include "common/paths.h"
#include "uikit/hint_wait_modal_win.h"

#include <QEventLoop>
#include <QMetaObject>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <utility>

void runWhileWaiting(const std::function<void()> &work)
{
    const HintWaitModalWin wait;
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Input is blocked by the modal spinner; painting and timers go on.
    loop.exec();
    worker.join();
}

std::vector<ScanHistoryRecord> deleteHistoryFoldersWhileWaiting(std::vector<ScanHistoryRecord> records)
{
    // A damaged file may list a scan that stays, under any id, in the history folder of one that goes: of that one,
    // only its own folder goes.
    std::set<std::pair<int, std::string>> going;
    for (const ScanHistoryRecord &record : records)
        going.emplace(record.Id, record.FullPath);
    std::vector<std::string> staying;
    const ScanHistoryStore &store = ScanHistoryStore::instance();
    for (int index = 0; index < store.totalCount(); ++index) {
        const ScanHistoryRecord &listed = store.record(index);
        if (!going.contains({listed.Id, listed.FullPath}))
            staying.push_back(normalizeDirPath(listed.FullPath));
    }
    const auto holdsAStayingScan = [&staying](const ScanHistoryRecord &record) {
        const std::string folder = normalizeDirPath(ScanHistoryStore::historyFolderOf(record));
        return std::ranges::any_of(staying, [&folder](const std::string &path) { return path.starts_with(folder); });
    };
    std::vector<ScanHistoryRecord> kept;
    runWhileWaiting([&] {
        for (const ScanHistoryRecord &record : records) {
            if (!ScanHistoryStore::deleteFolderOf(record, holdsAStayingScan(record)))
                kept.push_back(record);
        }
    });
    return kept;
}
