#include "recovery/wechat/profiles/wx_archive_profile.h"

#include "platform/property_list.h"

namespace {

constexpr std::int64_t archiveVersion = 100000;
constexpr size_t userNameIndex = 2;
constexpr size_t nicknameIndex = 3;
constexpr size_t aliasIndex = 19;
constexpr size_t headImageIndex = 51;

// A head-image address names the picture's size last; "0" asks for the original, "132" for the small one.
constexpr std::string_view smallPictureSize = "132";

template <typename Kind>
const Kind *entryOf(const plist::Dictionary &dictionary, const std::string &key)
{
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : boost::any_cast<Kind>(&found->second);
}

bool isHeadImageAddress(const std::string &text, std::string_view host)
{
    const std::string prefix = "http://" + std::string(host) + "/";
    return text.starts_with(prefix) && text.ends_with(std::string("/") + std::string(smallPictureSize));
}

} // namespace

std::optional<WxArchiveProfile> readArchiveProfile(std::string_view bytes, std::string_view headImageHost)
{
    plist::Value parsed;
    try {
        parsed = plist::read(bytes);
    } catch (const plist::Error &) {
        return std::nullopt;
    }
    const auto *root = boost::any_cast<plist::Dictionary>(&parsed);
    if (!root)
        return std::nullopt;
    const auto *version = entryOf<std::int64_t>(*root, "$version");
    const auto *objects = entryOf<plist::Array>(*root, "$objects");
    if (!version || *version != archiveVersion || !objects)
        return std::nullopt;

    WxArchiveProfile profile;
    bool addressTaken = false;
    for (size_t index = 0; index < objects->size(); ++index) {
        const auto *text = boost::any_cast<std::string>(&(*objects)[index]);
        if (!text)
            continue;
        if (index == userNameIndex) {
            profile.userName = *text;
        } else if (index == nicknameIndex) {
            profile.nickname = *text;
        } else if (index == aliasIndex) {
            profile.alias = *text;
        } else if (index == headImageIndex && !addressTaken) {
            profile.headImgUrl = !text->empty() && text->back() == '0'
                                     ? text->substr(0, text->size() - 1) + std::string(smallPictureSize)
                                     : *text;
            addressTaken = true;
        } else if (isHeadImageAddress(*text, headImageHost)) {
            profile.headImgUrl = *text;
            addressTaken = true;
        }
    }
    return profile;
}
