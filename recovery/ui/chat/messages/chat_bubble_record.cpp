#include "recovery/ui/chat/messages/chat_bubble_record.h"

#include "recovery/ui/chat/voice/push_label.h"

#include <QLabel>
#include <QMovie>

ChatBubbleRecord::~ChatBubbleRecord()
{
    // The movie reads from the buffer, and the label shows the movie: they go first, in that order.
    delete animationLabel.data();
    delete movie;
    delete voiceLabel.data();
}
