#include "recovery/ui/chat/messages/paint_data_base.h"

#include "recovery/ui/chat/voice/push_label.h"

#include <QLabel>
#include <QMovie>

PaintData_Base::~PaintData_Base()
{
    releaseWidgets();
}

void PaintData_Base::releaseWidgets()
{
    // The movie reads from the buffer, and the label shows the movie: they go first, in that order.
    delete animationLabel.data();
    delete movie;
    movie = nullptr;
    animated = false;
    delete voiceLabel.data();
}
