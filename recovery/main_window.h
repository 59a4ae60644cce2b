#pragma once

#include "common/ref_base.h"
#include "recovery/backup/recovery_category.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class MainWindow;
}
class AppleDevice;
class QAction;
class RecoveryWdgBase;
class DeviceSession;
class TitleBar;
class WindowMessage;

/// The program's main window. It holds every page, decides which one shows, receives the reports of the other
/// threads as window messages, and runs the close and quit rules. The pages do not know each other: they call back
/// through the callables it installs in them, and it switches the pages.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    /// Builds the pages and starts the device layer; a layer that cannot start ends the program once the event loop
    /// runs.
    explicit MainWindow(QWidget *parent = nullptr);
    /// Stops the analysis and shuts the scan layer down.
    ~MainWindow() override;

    /// Shows the window, hidden or minimised as it may be, on top and active.
    void bringToFront();
    /// The tray menu's quit: asks during a scan, refuses while any view exports, else ends the program.
    void on_MianClose();

    /// Gives a menu of the window the main menu's look.
    static void applyMenuStyle(QWidget *menu);

    /// How quitting ends the event loop and the process; tests put their own in place.
    static void setProcessEnd(std::function<void(int)> end);

    // Connected by hand: their names match no widget of the form.
    /// Shows a category on the scan page: its view, or the placeholder while it loads or when it holds nothing.
    void on_depth_clicked(Recovery category);
    /// Hands a finished category reader to its view, which takes it.
    void on_Analysis_Finished(Recovery category, void *reader);
    /// One second of a trust wait.
    void on_TrustDevTimer();
    /// A language menu's choice: an entry whose text or data names a language switches to it, and every page writes
    /// its texts again; any other entry shows every category view from its first page, unfiltered and unticked.
    void on_MLMenu(QAction *entry);

protected:
    void customEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void init();
    /// The title bar's main menu, filled now and at each change of language.
    void buildMainMenu();
    /// The tray icon with its menu, the way back to a hidden window and the only way to quit.
    void createTrayIcon();
    void startDeviceLibrary();
    void connectPages();
    void retranslate();
    /// Every category view from its first page again.
    void refreshViews();
    /// The seven category views that list their records.
    [[nodiscard]] std::array<RecoveryWdgBase *, 7> listViews() const;
    void handle(WindowMessage &message);
    void onDeviceAdded(AppleDevice *device);
    void onDeviceRemoved(AppleDevice *device);
    void addDevice(AppleDevice *device);
    void removeDevice(AppleDevice *device);
    void freeScanSession(DeviceSession *session);
    /// The resize edges under a point of the screen: the border of `border` pixels all round.
    [[nodiscard]] Qt::Edges hitTest(QPoint globalPosition) const;
    void onScanFinished(WindowMessage &message);
    /// Tells an analysis failure and goes home, after any export that runs.
    void onAnalysisFailed(int scanNumber);
    /// Tells the analysis failure that waited for the exports.
    void onExportsEnded();
    void quit();

    // The pages' callbacks.
    int onScanDeviceRequested();
    void onDeviceListEmpty();
    void onScanHistoryRequested();
    void onHistoryEmptied();
    void onScanningTabChosen();
    void onHistoryTabChosen();
    void onBackToHome();

    [[nodiscard]] QWidget *viewOf(Recovery category) const;
    [[nodiscard]] bool hasData(Recovery category) const;
    [[nodiscard]] bool isExporting(QWidget *view) const;
    [[nodiscard]] bool anyViewExporting() const;
    void showCategoryView(Recovery category);
    void showPlaceholder(Recovery category, bool empty);

    static constexpr int border = 8;

    std::unique_ptr<Ui::MainWindow> ui;
    TitleBar *m_titleBar = nullptr;
    QTimer trustTimer{this};
    /// Referenced while its trust wait runs; a removal of the phone clears it at once.
    RefPtr<AppleDevice> trustDevice;
    int trustSeconds = 0;
    int lastCategory = 0;
    bool m_quitting = false;
    /// The scan whose analysis failure waits for the exports to end.
    std::optional<int> m_failureAfterExports;
    QWidget *currentView = nullptr;
    /// Each category's count as its view answered it in this scan; -1 before the answer.
    std::array<int, 10> m_answers{};
};
