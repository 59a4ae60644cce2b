#pragma once

#include "recovery/ui/views/media/media_view.h"

/// The page of the camera roll's photos.
class PhotosDialog : public MediaView
{
    Q_OBJECT

public:
    explicit PhotosDialog(QWidget *parent = nullptr);
};
