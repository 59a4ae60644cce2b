// Tellvan, the feedback program. Recovery starts it by its full path, without arguments.

#include "feedback/feedback_program.h"
#include "uikit/application.h"

int main(int argc, char **argv)
{
    const Application application(argc, argv);
    return runFeedback(QApplication::applicationDirPath());
}
