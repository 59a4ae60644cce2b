#include "recovery/wechat/profiles/wx_account_loaders.h"

#include "platform/whole_file.h"
#include "recovery/backup/backup_index.h"
#include "recovery/wechat/profiles/wx_archive_profile.h"
#include "recovery/wechat/profiles/wx_mmkv_reader.h"
#include "recovery/wechat/records/wx_account_map.h"
#include "recovery/wechat/records/wx_paths.h"

namespace {

constexpr std::string_view profileFileName = "mmsetting.archive";
// The name, one separating character, then the user name.
constexpr size_t userNameOffset = profileFileName.size() + 1;
constexpr std::string_view noUserName = "(null)";

void finishProfile(WxAccount &account, const std::atomic<bool> &cancel)
{
    account.cancel = &cancel;
    if (!cancel && account.loadHeadImage)
        account.loadHeadImage(account.self);
}

} // namespace

bool loadAccountFromMmkv(const BackupFileEntry &entry, WxAccountMap &map, const std::atomic<bool> &cancel)
{
    const std::string &name = entry.fileName;
    if (name.size() <= userNameOffset || name.ends_with("crc") || !name.starts_with(profileFileName))
        return false;
    const std::string userName = name.substr(userNameOffset);
    if (userName == noUserName || userName.empty())
        return false;

    bool created = false;
    WxAccount &account = map.account(userName, &created);
    if (!created)
        account.self.resetHeadImage();
    const WxMmkvReader reader(entry.storedPath);
    account.self.headImgUrl = reader.getString("headimgurl");
    account.self.alias = QString::fromStdString(reader.getString("87"));
    account.self.nickname = QString::fromStdString(reader.getString("88"));
    finishProfile(account, cancel);
    return true;
}

bool loadAccountFromArchive(const BackupFileEntry &entry, WxAccountMap &map, const std::atomic<bool> &cancel)
{
    if (entry.fileName != profileFileName)
        return false;
    if (wxAccountMd5FromPath(entry.relativePath).empty())
        return true;
    const std::optional<std::string> bytes = readFileBytes(entry.storedPath);
    if (!bytes || bytes->empty())
        return true;
    const std::optional<WxArchiveProfile> profile = readArchiveProfile(*bytes, wxHeadImageHost());
    if (!profile || profile->userName.empty() || map.find(profile->userName))
        return true;

    WxAccount &account = map.account(profile->userName);
    account.self.nickname = QString::fromStdString(profile->nickname);
    account.self.headImgUrl = profile->headImgUrl;
    account.self.alias = QString::fromStdString(profile->alias);
    finishProfile(account, cancel);
    return true;
}
