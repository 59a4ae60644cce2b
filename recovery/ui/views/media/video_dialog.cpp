#include "recovery/ui/views/media/video_dialog.h"

#include "common/translate.h"

VideoDialog::VideoDialog(QWidget *parent)
    : MediaView(parent, {Recovery::Videos, false, "VideoDialog", "lstVideos", "wdgVedio",
                         T_NOOP("该视频存放在iCloud中，无法选中。"), T_NOOP("视频"), false})
{
}
