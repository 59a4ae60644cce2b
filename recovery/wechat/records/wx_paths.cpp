#include "recovery/wechat/records/wx_paths.h"

#include "platform/service_settings.h"

namespace {

constexpr std::string_view documentsFolder = "Documents/";
constexpr size_t accountHashLength = 32;
constexpr size_t accountFolderEnd = 42;
constexpr std::string_view noAccount = "00000000000000000000000000000000";
constexpr std::string_view defaultHeadImageHost = "wx.qlogo.cn";

} // namespace

std::string wxAccountMd5FromPath(std::string_view relativePath)
{
    if (relativePath.size() <= accountFolderEnd + 1 || relativePath[accountFolderEnd] != '/' ||
        !relativePath.starts_with(documentsFolder))
        return {};
    const std::string_view hash = relativePath.substr(documentsFolder.size(), accountHashLength);
    return hash == noAccount ? std::string() : std::string(hash);
}

std::string wxHeadImageHost()
{
    const std::string configured = serviceSetting("Chat", "HeadImageHost");
    return configured.empty() ? std::string(defaultHeadImageHost) : configured;
}
