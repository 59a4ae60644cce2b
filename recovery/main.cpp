// Recovery, the program that backs an iPhone up and gets its owner's data back.

#include "recovery/main_window.h"
#include "recovery/services/update/update_dlg.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/startup/start_up.h"
#include "recovery/wechat/images/wx_img_loader.h"
#include "uikit/application.h"
#include "uikit/scripted_presses.h"
#include "uikit/splash.h"

#include <QPointer>

namespace {

const QString splashPicture = QStringLiteral(":/Res/UI/Image/bg_splash.gif");

} // namespace

int main(int argc, char **argv)
{
    const Application application(argc, argv);
    // The splash comes once the checks have passed: a second start shows nothing and a failure box stands alone.
    std::unique_ptr<Splash> splash;
    QPointer<MainWindow> window;
    const StartUpStatus status = initApplication([&window] {
        if (window)
            window->bringToFront();
    });
    int result = exitCodeOf(status);
    if (status == StartUpOk) {
        splash = std::make_unique<Splash>(splashPicture);
        splash->show();
        QCoreApplication::processEvents();
        splash->showMessage();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        MainWindow mainWindow;
        window = &mainWindow;
        mainWindow.show();
        splash->finish(&mainWindow);
        mainWindow.bringToFront();
        UpdateDlg::checkAtStartup(&mainWindow);
        ScriptedPresses::startFromEnvironment();
        // Quitting ends the process inside the loop; it returns only when the loop ends by itself.
        result = QApplication::exec();
    }
    trackRun(status);
    freeProgramVersion();
    splash.reset();
    WxImgLoader::instance().shutdown();
    return result;
}
