#include "recovery/ui/shell/history_pages/history_folder_deletion.h"

#include "uikit/hint_wait_modal_win.h"

#include <QEventLoop>
#include <QMetaObject>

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
    // A damaged file may list a scan that stays in the history folder of one that goes: of that one, only its own
    // folder goes.
    std::set<std::pair<int, std::string>> going;
    for (const ScanHistoryRecord &record : records)
        going.emplace(record.Id, record.FullPath);
    std::set<std::string> staying;
    const ScanHistoryStore &store = ScanHistoryStore::instance();
    for (int index = 0; index < store.totalCount(); ++index) {
        const ScanHistoryRecord &listed = store.record(index);
        if (!going.contains({listed.Id, listed.FullPath}))
            staying.insert(ScanHistoryStore::historyFolderOf(listed));
    }
    std::vector<ScanHistoryRecord> kept;
    runWhileWaiting([&] {
        for (const ScanHistoryRecord &record : records) {
            if (!ScanHistoryStore::deleteFolderOf(record, staying.contains(ScanHistoryStore::historyFolderOf(record))))
                kept.push_back(record);
        }
    });
    return kept;
}
