// Quittan, the uninstall survey. The uninstaller starts it without arguments and reads its exit code.

#include "survey/survey_program.h"
#include "uikit/application.h"

int main(int argc, char **argv)
{
    const Application application(argc, argv);
    return runSurvey(QApplication::applicationDirPath());
}
