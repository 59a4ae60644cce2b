#pragma once

// The one check-box look of the interface, and the lines that table headers share.

#include <QColor>
#include <QString>

class QWidget;

/// The grey of the lines between and around header cells.
inline constexpr QColor headerLineColor(219, 222, 223);

/// Gives a check box the shared indicator pictures. `first` and `second` are further declarations of its text look;
/// an empty `first` means the usual dark grey text.
void setCheckBoxStyle(QWidget *box, QString first, const QString &second);
