#include "survey/skin_manager.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>

namespace {

constexpr double designWidth = 1920.0;
constexpr double pointsPerInch = 72.0;

} // namespace

SkinManager &SkinManager::instance()
{
    static SkinManager *const manager = new SkinManager;
    return *manager;
}

double SkinManager::scaleFor(int screenWidth, int screenHeight)
{
    const int width = screenHeight > 0 && screenWidth / screenHeight >= 2 ? screenWidth / 2 : screenWidth;
    return std::clamp(width / designWidth, 1.0, 2.0);
}

SkinManager::SkinManager()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize pixels = screen->size() * screen->devicePixelRatio();
        scaleFactor = scaleFor(pixels.width(), pixels.height());
        fontScaleFactor = screen->logicalDotsPerInchX() * scaleFactor / pointsPerInch;
    }
}

QFont SkinManager::font(int size, bool bold) const
{
    QFont font = QApplication::font();
    font.setPixelSize(static_cast<int>(size * fontScaleFactor));
    font.setBold(bold);
    return font;
}

QString SkinManager::dialogStyle()
{
    return R"(QWidget{background:rgb(242, 246, 250);border:1px solid rgb(11,71,139);font-family:"Microsoft YaHei";})";
}

QString SkinManager::titleBarStyle()
{
    return R"(QWidget{font:bold 12px "Microsoft YaHei";color:#ffffff;background:rgb(46, 139, 245);border:0px;})";
}

QString SkinManager::closeButtonStyle()
{
    return R"(QPushButton{background:transparent;border:none;)"
           R"(border-image:url(":/Uninstall/Resources/img/icon_pop_out_noraml.png");})"
           R"(QPushButton:checked{border-image:url(":/Uninstall/Resources/img/icon_pop_out_click.png");})"
           R"(QPushButton:hover{border-image:url(":/Uninstall/Resources/img/icon_pop_out_hover.png");})";
}

QString SkinManager::contentStyle()
{
    return R"(QWidget{border:0px;background:rgb(255, 255, 255);font-family:"Microsoft YaHei";})";
}

QString SkinManager::headingLabelStyle()
{
    return R"(QLabel{font:14px "Microsoft YaHei";color:rgb(0,0,0);border:0px;})";
}

QString SkinManager::hintLabelStyle()
{
    return R"(QLabel{font:12px "Microsoft YaHei";border:0px;color:rgba(0,0,0,60%);})";
}

QString SkinManager::linkButtonStyle()
{
    return R"(QPushButton{font:12px "Microsoft YaHei";color:rgb(46, 139, 245);background:transparent;border:none;})"
           R"(QPushButton:hover{border-bottom:1px solid rgb(46, 139, 245);})";
}

QString SkinManager::errorLabelStyle()
{
    return R"(QLabel{font:12px "Microsoft YaHei";color:rgb(253, 55, 55);border:0px;})";
}

QString SkinManager::checkBoxStyle()
{
    return R"(QCheckBox{font:12px "Microsoft YaHei";color:rgb(0,0,0);})"
           R"(QCheckBox::indicator:unchecked{image:url(":/Uninstall/Resources/img/Check_not_blue_normal.png");})"
           R"(QCheckBox::indicator:unchecked:hover{image:url(":/Uninstall/Resources/img/Check_not_blue_hover.png");})"
           R"(QCheckBox::indicator:checked{image:url(":/Uninstall/Resources/img/Check_select_all_blue_click.png");})"
           R"(QCheckBox::indicator:checked:hover{)"
           R"(image:url(":/Uninstall/Resources/img/Check_select_all_blue_hover.png");})"
           R"(QCheckBox::indicator:unchecked:disabled{)"
           R"(image:url(":/Uninstall/Resources/img/Check_not_blue_disable.png");})"
           R"(QCheckBox::indicator:checked:disabled{)"
           R"(image:url(":/Uninstall/Resources/img/Check_select_all_blue_disable.png");})";
}

QString SkinManager::labelStyle()
{
    return R"(QLabel{font:12px "Microsoft YaHei";color:rgb(0, 0, 0);border:0px;})";
}

QString SkinManager::rightLinkButtonStyle()
{
    return R"(QPushButton{font:12px "Microsoft YaHei";color:#1e90ff;background:transparent;border:none;)"
           R"(text-align:right;}QPushButton:hover{border-bottom:1px solid #1e90ff;})";
}

QString SkinManager::iconButtonStyle()
{
    return R"(QPushButton{font:12px "Microsoft YaHei";color:#000000;background:transparent;border:none;)"
           R"(border-image:url(":/Uninstall/Resources/img/icon_out.png");})"
           R"(QPushButton:hover{border-image:url(":/Uninstall/Resources/img/icon_out_hover.png");})"
           R"(QPushButton:checked{border-image:url(":/Uninstall/Resources/img/icon_out_buttondown.png");})";
}

QString SkinManager::textEditStyle()
{
    return R"(QTextEdit{border:1px solid rgb(134, 166, 209);background:white;font:12px "Microsoft YaHei";)"
           R"(color:black;padding:3px;}QTextEdit:hover{border:1px solid rgb(93, 164, 245);})"
           R"(QTextEdit:focus{border:1px solid rgb(46, 139, 245);})";
}

QString SkinManager::lineEditStyle()
{
    return R"(QLineEdit{border:1px solid rgb(134, 166, 209);background:white;font:12px "Microsoft YaHei";)"
           R"(color:black;}QLineEdit:hover{border:1px solid rgb(93, 164, 245);})"
           R"(QLineEdit:focus{border:1px solid rgb(46, 139, 245);})";
}

QString SkinManager::errorLineEditStyle()
{
    return lineEditStyle() + R"(QLineEdit{color:rgb(253, 55, 55);})";
}

QString SkinManager::primaryButtonStyle()
{
    return R"(QPushButton{background:rgb(255,130,20);font:14px "Microsoft YaHei";color:white;border:0px;})"
           R"(QPushButton:checked{background:rgb(235, 97, 38);}QPushButton:hover{background:rgb(255, 109, 46);})"
           R"(QPushButton:disabled{background:rgba(255, 130, 20, 54%);color:rgba(255,255,255,50%);})";
}

QString SkinManager::textButtonStyle()
{
    return R"(QPushButton{font:12px "Microsoft YaHei";color:black;background:transparent;border:none;})"
           R"(QPushButton:hover{color:rgb(255,130,20);})";
}

QString SkinManager::scrollBarStyle()
{
    return R"(QScrollBar:vertical{width:0px;background:#c1cedb;})"
           R"(QScrollBar::handle:vertical{background:#c1cedb;border:none;border-radius:0px;})"
           R"(QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{background:none;})";
}

QString SkinManager::messageLabelStyle()
{
    return R"(QLabel{background:transparent;font:12px "Microsoft YaHei";color:rgb(0,0,0);})";
}

QString SkinManager::waitCloseButtonStyle()
{
    return R"(QPushButton{background:transparent;border:none;)"
           R"(border-image:url(":/Uninstall/Resources/img/wait/icon_out_loading_normal.png");})"
           R"(QPushButton:checked{border-image:url(":/Uninstall/Resources/img/wait/icon_out_loading_click.png");})"
           R"(QPushButton:hover{border-image:url(":/Uninstall/Resources/img/wait/icon_out_loading_hover.png");})";
}

QString SkinManager::transparentLabelStyle()
{
    return "QLabel{background:transparent;}";
}

QString SkinManager::waitTextStyle()
{
    return R"(QLabel{background:transparent;font:bold 12px "Microsoft YaHei";color:rgba(255, 255, 255, 80%);)"
           R"(border:0px;})";
}
