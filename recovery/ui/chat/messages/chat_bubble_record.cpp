#include "recovery/ui/chat/messages/chat_bubble_record.h"

#include "recovery/ui/chat/voice/push_label.h"

#include <QLabel>
#include <QMovie>

ChatBubbleRecord::~ChatBubbleRecord()
{
    releaseWidgets();
}

void ChatBubbleRecord::releaseWidgets()
{
    // The movie reads from the buffer, and the label shows the movie: they go first, in that order.
    delete animationLabel.data();
    delete movie;
    movie = nullptr;
    animated = false;
    delete voiceLabel.data();
}
