// setup [uninstall]: installs the system packages that Lumeno needs to reach a phone, or with the single argument
// "uninstall" removes those that an earlier install added. Exits 1 when a package could not be handled.

#include "installer/setup/setup_window.h"
#include "uikit/application.h"

namespace {

/// Shows the window that stays while the packages are handled; false when it cannot be shown.
bool createMainWindow(SetupWindow &window)
{
    window.show();
    return window.isVisible();
}

} // namespace

int main(int argc, char **argv)
{
    const PackageSetup::Mode mode = PackageSetup::modeOf(argc, argv);
    const Application application(argc, argv);
    AptPackageRunner runner;
    SetupWindow window(mode, runner, setupRecordPath());
    QObject::connect(&window, &SetupWindow::finished, &application, &QCoreApplication::quit);
    if (!createMainWindow(window))
        return 1;
    window.start();
    QApplication::exec();
    return window.succeeded() ? 0 : 1;
}
