#include "recovery/ui/views/media/photos_dialog.h"

#include "common/translate.h"

PhotosDialog::PhotosDialog(QWidget *parent)
    : MediaView(parent, {Recovery::Photos, true, "PhotosDialog", "lstPhotos", "wdgPhoto",
                         T_NOOP("该照片存放在iCloud中，无法选中。"), T_NOOP("照片"), true})
{
}
