// Quittan, the uninstall survey. The uninstaller starts it without arguments and reads its exit code.

#include "net_client/http_client.h"
#include "survey/survey_program.h"
#include "uikit/application.h"

int main(int argc, char **argv)
{
    const Application application(argc, argv);
    // The survey's standard output carries the post's diagnostics, for whoever runs it from a terminal.
    CHttpPtl::SetTracing(true);
    return runSurvey(QApplication::applicationDirPath());
}
