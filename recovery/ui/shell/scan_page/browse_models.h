#pragma once

#include "common/ref_base.h"
#include "recovery/backup/recovery_category.h"

#include <QElapsedTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Ui {
class BrowseModels;
}
class Analysis;
class AppleDevice;
class DeviceSession;
class History;
class KeepAwake;
class SharedCatalogue;
class Sqlite3Base;
struct ScanHistoryRecord;
struct ScannedDevice;

/// The scan page's left column and the controller of one scan. As a column it shows the product name, the back
/// button and the ten categories with their counts; pressing a category asks the main window for its view. As a
/// controller it runs a scan from its start to its end: the backup of a phone, or none for a scan from the history,
/// then the analysis, which reads each category on a worker thread and hands the readers to the views on the GUI
/// thread. Each scan has its own number: whatever an abandoned scan's workers or its chat scan deliver later is freed
/// unseen.
class BrowseModels : public QWidget
{
    Q_OBJECT

public:
    enum State { Idle = 0, ScanningDevice = 1, Analysing = 2, AllLoaded = 3, AnalysisFailed = 4, ScanFailed = 5 };
    /// The scan's outcome as the usage events count it.
    enum Outcome { CancelledDuringBackup = 1, CancelledDuringAnalysis = 2, Failed = 3, Succeeded = 4 };
    /// How long a stop of the analysis waits for its readers to see it, beyond which the window waits on no disk;
    /// the window's end does not wait at all.
    static constexpr std::chrono::milliseconds workersStopWait{300};

    explicit BrowseModels(QWidget *parent = nullptr);
    /// Stops the analysis and leaves its workers to end by themselves.
    ~BrowseModels() override;

    /// Runs whenever the scan page is left: the main window resets the views and shows the home page.
    void setBackCallback(std::function<void()> callback);
    void setPages(History *historyPage, Analysis *analysisPage);
    void setKeepAwake(std::unique_ptr<KeepAwake> keepAwake);

    [[nodiscard]] int state() const { return m_state; }
    [[nodiscard]] const QString &storageText() const { return m_storageText; }
    [[nodiscard]] int backupMinutes() const { return m_backupMinutes; }
    /// The phone of the running device scan; null for a scan from the history and after the scan.
    [[nodiscard]] AppleDevice *device() const { return m_device.get(); }
    [[nodiscard]] int scanNumber() const { return m_scanNumber; }
    /// Lists the finished backups still being measured, with no size: the program is ending before their measure.
    void listUnmeasured();

    /// Begins a scan: the backup of `device`, or, from the history, nothing, the caller then calling `analyse`.
    /// After a device start the state `Idle` means that no backup session could be opened. False, with nothing
    /// changed, while a device scan runs or a phone is being opened for one.
    bool start(AppleDevice *device, bool fromHistory);
    /// Analyses the scan-history store's current record.
    void analyse();
    /// The backup session's result: 1 finished, anything else failed, with the session's message.
    void onBackupFinished(int result, std::unique_ptr<std::string> message);
    /// Sets the state; anything but `AllLoaded` reports the analysis as failed.
    void setState(int state);
    /// Ends the current scan, after the failure box of a failed analysis, and returns home.
    void showFailure();
    /// The phone of the running backup went away: the session's own reports are no longer acted on.
    void abandonDeviceScan();
    /// Stops the workers and the chat scan and waits until they are gone.
    void stopAnalysis();
    /// Tells the workers and the chat scan to stop and waits for none of them, for a window that goes: each ends by
    /// itself and hands nothing over.
    void letAnalysisGo();
    /// Tells the running analysis's readers to stop.
    void stopReaders();
    /// Asks before the scan page is left and, on consent, stops what runs.
    [[nodiscard]] bool confirmLeave();
    /// The chat scan's result, with the number of the scan that asked for it. False, and nothing else, when that
    /// scan is no longer the current one.
    [[nodiscard]] bool isCurrentScan(int scanNumber) const;

    void retranslate();

    /// How long a scan's start waits for the disk to make its history folder before it fails as one that cannot be
    /// written.
    static inline std::chrono::milliseconds historyFolderLimit{std::chrono::seconds(20)};
    /// A wait for the folder longer than this shows a box that the user may cancel.
    static inline std::chrono::milliseconds historyFolderBoxDelay{500};
    /// The user chose another page of the home pane while a phone's scan was being opened: the start is given up, and
    /// no scan starts when the folder or the phone's answers come later.
    void leaveStart();

    /// Whole minutes begun since `clock` started: 0 only at once, 1 up to a minute.
    [[nodiscard]] static int elapsedMinutes(const QElapsedTimer &clock);
    /// The device's free and total storage, as "12.3GB/64GB".
    [[nodiscard]] static QString storageTextOf(long long availableBytes, long long totalBytes);

signals:
    /// A category's reader is ready; on the GUI thread. The receiver takes it.
    void AnalysisFinished(Recovery category, void *reader);
    void lstDepthClick(Recovery category);

public slots:
    void listWidgetItem_clicked(Recovery category);
    void on_btnRet_clicked();
    /// A view has taken its reader, or the chat view its result, and reports its record count.
    void onFinished(Recovery category, int count);

private:
    struct ReaderHandle;

    /// Whether the record's backup is there and the user's alone; it asks the disk.
    [[nodiscard]] static bool isUsersBackup(const ScanHistoryRecord &record);
    /// Starts the readers of the record's backup, once the disk has told `isUsersBackup`, unless the user left the
    /// scan meanwhile.
    void readBackup(int scan, const ScanHistoryRecord &record, bool usersBackup);
    /// Starts the thread that reads one category of the analysed folder.
    void categoryWorker(Recovery category, std::string folder, std::string productVersion);
    /// Starts the contacts' thread, which follows the first wave of categories.
    void contactsWorker();
    struct Mailbox;
    /// Builds one reader on its worker thread and hands it to the GUI thread, through the mailbox while the page lives.
    static void onModelReady(const std::shared_ptr<Mailbox> &mailbox, int scan, Recovery category,
                             const std::string &folder, const std::string &productVersion);
    void deliver(int scan, Recovery category, ReaderHandle &reader);
    void reportReaderFailure(int scan);
    void startChatScan();
    void completeAnalysis();
    /// Tells the user which categories lost records to damaged databases, if any did.
    void tellDamagedCategories();
    /// Measures the finished backup off the window's thread, then adds it to the history and analyses it.
    void recordBackup();
    /// Adds the measured backup to the history, and analyses it unless the user left the scan meanwhile.
    void backupMeasured(int scan, const ScannedDevice &scanned, std::uint64_t size);
    void failAnalysis();
    /// Makes the scan's history folder and takes its id, 0 when none was made; a user who gave it up leaves
    /// `m_startLeft` set.
    [[nodiscard]] int makeHistoryFolder();
    void requestKeepAwake();
    void withdrawKeepAwake();
    [[nodiscard]] bool askLeave(const char *question) const;

    std::unique_ptr<Ui::BrowseModels> m_ui;
    std::function<void()> backCallback;
    DeviceSession *m_session = nullptr;
    /// A phone's session is being opened.
    bool m_opening = false;
    /// The user gave up the start being opened, by the box's Cancel or by going elsewhere.
    bool m_startLeft = false;
    struct FolderMaking;
    /// The making of the last start's history folder, which a disk that hangs may hold after that start gave up.
    std::shared_ptr<FolderMaking> m_folderMaking;
    int m_state = Idle;
    /// Referenced for the whole device scan, so that an unplugged phone stays readable until the scan ends.
    RefPtr<AppleDevice> m_device;
    History *m_historyPage = nullptr;
    /// Finished backups still being measured: listed with no size should the window close first.
    std::vector<ScannedDevice> m_unmeasured;
    Analysis *m_analysisPage = nullptr;
    std::unique_ptr<KeepAwake> m_keepAwake;
    /// A category's reader thread, and what tells that it has ended.
    struct Worker {
        std::thread thread;
        std::future<void> ended;
        /// What its readers poll, set when this analysis stops; the next one clears only the window's flag.
        std::shared_ptr<std::atomic<bool>> stop;
        /// The scan it reads for, and the backup it reads.
        int scan = 0;
        std::string folder;
    };
    std::vector<Worker> m_workers;
    /// What the workers hand their readers to; emptied as the page goes, so that workers it leaves to a hung disk
    /// deliver nothing.
    std::shared_ptr<Mailbox> m_mailbox;
    /// Workers of analyses left while the disk held them inside a reader: let go as they end, and left to end by
    /// themselves as the page goes.
    std::vector<Worker> m_leftWorkers;
    /// A backup that the disk holds for more than one analysis left, in its readers or its chat scan; none if it
    /// holds fewer. Readers ended meanwhile are let go.
    [[nodiscard]] std::optional<std::string> heldBackup();
    /// A copy of the analysed record: the history may change while the workers read.
    std::unique_ptr<ScanHistoryRecord> m_record;
    bool m_chatScanStarted = false;
    int m_scanNumber = 0;
    int answerCount = 0;
    bool failureReported = false;
    /// The databases read without their newest changes before this analysis: any more, and the user is told once it
    /// is complete.
    int unreadLogsBefore = 0;
    /// The reads of chat databases that lost records to damage before this analysis: any more, and the user is told
    /// once it is complete.
    int damagedChatReadsBefore = 0;
    /// The categories of this analysis whose readers lost records to damage.
    std::set<Recovery> damagedCategories;
    /// Those of them whose databases another program cut short while they were read.
    std::set<Recovery> changedCategories;
    /// The backup's catalogue, read once for the readers and the chat scan of this analysis.
    std::unique_ptr<SharedCatalogue> m_catalogue;
    bool firstCategoryShown = false;
    int m_backupMinutes = 0;
    int analysisMinutes = 0;
    QString m_storageText;
    QElapsedTimer scanClock;
};
