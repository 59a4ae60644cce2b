#include "recovery/ui/shell/history_pages/history_folder_deletion.h"

#include "uikit/hint_wait_modal_win.h"

#include <QEventLoop>
#include <QMetaObject>

#include <thread>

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
    std::vector<ScanHistoryRecord> kept;
    runWhileWaiting([&] {
        for (const ScanHistoryRecord &record : records) {
            if (!ScanHistoryStore::deleteFolderOf(record))
                kept.push_back(record);
        }
    });
    return kept;
}
