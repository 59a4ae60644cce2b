#include "recovery/ui/shell/history_pages/history_folder_deletion.h"

#include "uikit/hint_wait_modal_win.h"

#include <QEventLoop>
#include <QMetaObject>

#include <thread>

std::vector<ScanHistoryRecord> deleteHistoryFoldersWhileWaiting(std::vector<ScanHistoryRecord> records)
{
    const HintWaitModalWin wait;
    QEventLoop loop;
    std::vector<ScanHistoryRecord> kept;
    std::thread worker([&] {
        for (const ScanHistoryRecord &record : records) {
            if (!ScanHistoryStore::deleteFolderOf(record))
                kept.push_back(record);
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Input is blocked by the modal spinner; painting and timers go on.
    loop.exec();
    worker.join();
    return kept;
}
