#pragma once

#include "uikit/q_progress_indicator.h"

/// A modal spinner over the main window. It shows for as long as it lives, and the user cannot close it.
class HintWaitModalWin : public QProgressIndicator
{
    Q_OBJECT

public:
    explicit HintWaitModalWin(int size = 100, const QColor &color = QColor(0x66, 0x66, 0x66));

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
