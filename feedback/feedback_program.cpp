#include "feedback/feedback_program.h"

#include "common/language_manager.h"
#include "common/single_instance.h"
#include "feedback/sub_dlg_win.h"
#include "uikit/app_init.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>

namespace {

/// A companion library that an installation may add beside the program; it is never looked up anywhere else.
void loadCompanionLibrary(const QString &programFolder)
{
    const QString path = programFolder + "/Dimlune.so";
    if (QFileInfo(path).isFile())
        QLibrary(path).load();
}

} // namespace

int runFeedback(const QString &programFolder)
{
    loadCompanionLibrary(programFolder);
    QPointer<SubDlgWin> window;
    QString lockFailure;
    const bool first = ensureSingleInstance(
        "QELVOFEEDBACKREPORT",
        [&window] {
            if (window) {
                window->showNormal();
                window->raise();
                window->activateWindow();
            }
        },
        &lockFailure);
    // Without any lock the form still opens: two forms side by side harm nothing, none at all would lose the report.
    if (!first && lockFailure.isEmpty())
        return 0;
    if (!LanguageManager::instance().load(programFolder + "/FBLang.ini"))
        return feedbackLanguageMissing;
    AppInit::start();

    SubDlgWin feedback;
    window = &feedback;
    feedback.show();
    return QApplication::exec();
}
