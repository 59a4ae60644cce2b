#include "uikit/application.h"

#include "common/texts.h"
#include "platform/version.h"
#include "uikit/app_init.h"
#include "uikit/link_opener.h"
#include "uikit/styles.h"

#include <QFont>
#include <QStyle>
#include <QTextCodec>

namespace {

constexpr int fontPixelSize = 12;

/// These must be set before QApplication is constructed.
int &withEarlySettings(int &argc)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    return argc;
}

void setUpFonts()
{
    const QString family = QStringLiteral("Noto Sans CJK SC");
    for (const char *absentFamily : {"Microsoft YaHei", "Microsoft YaHei UI", "微软雅黑", "Arial"})
        QFont::insertSubstitution(absentFamily, family);
    QFont font(family);
    font.setPixelSize(fontPixelSize);
    QApplication::setFont(font);
}

} // namespace

Application::Application(int &argc, char **argv) : QApplication(withEarlySettings(argc), argv)
{
    setApplicationVersion(toQString(programVersion()));
    // The forms are drawn for one light look; a desktop's own style or dark palette would show through them.
    setPalette(setStyle(QStringLiteral("Fusion"))->standardPalette());
    setUpFonts();
    setStyleSheet(loadStyleSheet("application"));
    AppInit::start();
    openLinksThroughTheDesktop();
}
