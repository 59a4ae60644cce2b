#include "recovery/ui/search/browse/wx_none_account.h"

#include "common/translate.h"

WxNoneAccount::WxNoneAccount(QWidget *parent)
    : ChatPlaceholderPage({.objectName = "WxNoneAccount",
                           .size = {421, 470},
                           .spaceAbovePicture = 123,
                           .picture = ":/Browse/logo_WeChat.png",
                           .lines = {{"label_2", T_NOOP("未找到微信登录账号"), 24},
                                     {"label_3", T_NOOP("请确认手机是否已安装微信"), 16}},
                           .helpLabel = "lblNoAccHelp",
                           .spaceAboveHelp = 120,
                           .spaceBelow = 30},
                          parent)
{
}
