#include "survey/survey_program.h"

#include "common/language_manager.h"
#include "uikit/app_init.h"
#include "uikit/commn_msg_box.h"

#include <QApplication>

namespace {

// The survey's message box has pictures of its own and a single blue button.
constexpr const char *messageBoxPictures = R"(
#lblIcon { border-image: url(":/Uninstall/Resources/Logo/main_logo.png"); }
#lblImg { border-image: url(":/Uninstall/Resources/img/icon_Promptwindow_caveat.png"); }
#btnClose { border-image: url(":/Uninstall/Resources/Win/icon_title_out_normal.png"); }
#btnClose:hover { border-image: url(":/Uninstall/Resources/Win/icon_title_out_hover.png"); }
#btnClose:pressed { border-image: url(":/Uninstall/Resources/Win/icon_title_out_click.png"); }
)";

} // namespace

int runSurvey(const QString &programFolder, SurveyTimings timings)
{
    QApplication::setQuitOnLastWindowClosed(false);
    AppInit::start();
    if (!LanguageManager::instance().load(programFolder + "/FBLang.ini"))
        return surveyLanguageMissing;
    CommnMsgBox::setVariant({.permanentButton = 2, .styleSheet = messageBoxPictures});

    Uninstall window(nullptr, timings);
    window.show();
    QApplication::exec();
    return window.resultCode();
}
