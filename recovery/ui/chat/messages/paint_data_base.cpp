#include "recovery/ui/chat/messages/paint_data_base.h"

#include "recovery/ui/chat/messages/emoji_animation.h"
#include "recovery/ui/chat/voice/push_label.h"

#include <QLabel>

PaintData_Base::~PaintData_Base()
{
    releaseWidgets();
}

void PaintData_Base::releaseWidgets()
{
    releaseAnimation();
    delete voiceLabel.data();
}

void PaintData_Base::releaseAnimation()
{
    // The player shows its frames on the label: the label goes first.
    delete animationLabel.data();
    animation.reset();
    animated = false;
}
