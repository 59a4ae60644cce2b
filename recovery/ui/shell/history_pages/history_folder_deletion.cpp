#include "recovery/ui/shell/history_pages/history_folder_deletion.h"

#include "uikit/hint_wait_modal_win.h"

#include <QEventLoop>
#include <QMetaObject>

#include <thread>

bool deleteHistoryFoldersWhileWaiting(std::vector<ScanHistoryRecord> records)
{
    const HintWaitModalWin wait;
    QEventLoop loop;
    bool allGone = true;
    std::thread worker([&] {
        for (const ScanHistoryRecord &record : records) {
            const std::string folder = ScanHistoryStore::historyFolderOf(record);
            if (!folder.empty() && !ScanHistoryStore::deleteFolder(folder))
                allGone = false;
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Input is blocked by the modal spinner; painting and timers go on.
    loop.exec();
    worker.join();
    return allGone;
}
