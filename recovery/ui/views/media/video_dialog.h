#pragma once

#include "recovery/ui/views/media/media_view.h"

/// The page of the camera roll's videos.
class VideoDialog : public MediaView
{
    Q_OBJECT

public:
    explicit VideoDialog(QWidget *parent = nullptr);
};
