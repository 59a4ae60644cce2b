// An account's profile: the first byte picks the key-value settings file or the older keyed archive.

#include "fuzz/input_file.h"
#include "recovery/wechat/profiles/wx_archive_profile.h"
#include "recovery/wechat/profiles/wx_mmkv_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1) {
        const WxMmkvReader reader(fuzz::writeInput(data + 1, size - 1, "mmsetting.archive.wxid_owner"));
        for (const char *key : {"headimgurl", "87", "88"})
            (void)reader.getString(key);
    } else {
        (void)readArchiveProfile(std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1), "wx.qlogo.cn");
    }
    return 0;
}
