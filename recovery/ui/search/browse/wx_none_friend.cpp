#include "recovery/ui/search/browse/wx_none_friend.h"

#include "common/translate.h"

WxNoneFriend::WxNoneFriend(QWidget *parent)
    : ChatPlaceholderPage({.objectName = "WxNoneFriend",
                           .size = {336, 442},
                           .spaceAbovePicture = 119,
                           .picture = ":/Browse/img_chat_record.png",
                           .lines = {{"label_2", T_NOOP("未找到微信联系人"), 24}},
                           .helpLabel = "lblNoFdHelp",
                           .spaceAboveHelp = 120,
                           .spaceBelow = 27},
                          parent)
{
}
