#include "recovery/ui/widgets/check_box_style.h"

#include <QWidget>

void setCheckBoxStyle(QWidget *box, QString first, const QString &second)
{
    if (first.isEmpty())
        first = QStringLiteral("color: rgb(43,43,43);");
    box->setStyleSheet(
        QStringLiteral(
            "QCheckBox{ font: 12px \"Microsoft YaHei\"; spacing: 6px; %1 %2 }"
            "QCheckBox::indicator:enabled:unchecked {image: url(:/Res/UI/Browse/icon_Checkbox_not_normal.png);}"
            "QCheckBox::indicator:enabled:unchecked:hover {image: url(:/Res/UI/Browse/icon_Checkbox_not_hover.png);}"
            "QCheckBox::indicator:enabled:unchecked:pressed {image: url(:/Res/UI/Browse/icon_Checkbox_not_click.png);}"
            "QCheckBox::indicator:enabled:checked {image: url(:/Res/UI/Browse/icon_Chekbox_all_normal.png);}"
            "QCheckBox::indicator:enabled:checked:hover {image: url(:/Res/UI/Browse/icon_Chekbox_all_hover.png);}"
            "QCheckBox::indicator:enabled:checked:pressed {image: url(:/Res/UI/Browse/icon_Chekbox_all_click.png);}"
            "QCheckBox::indicator:enabled:indeterminate {image: url(:/Res/UI/Browse/icon_Chekbox_half_normal.png);}"
            "QCheckBox::indicator:enabled:indeterminate:hover {image: "
            "url(:/Res/UI/Browse/icon_Chekbox_half_hover.png);}"
            "QCheckBox::indicator:enabled:indeterminate:pressed {image: "
            "url(:/Res/UI/Browse/icon_Chekbox_half_click.png);}")
            .arg(first, second));
}
