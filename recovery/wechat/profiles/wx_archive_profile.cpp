#include "recovery/wechat/profiles/wx_archive_profile.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr std::uint64_t archiveVersion = 100000;
constexpr std::uint32_t userNameIndex = 2;
constexpr std::uint32_t nicknameIndex = 3;
constexpr std::uint32_t aliasIndex = 19;
constexpr std::uint32_t headImageIndex = 51;
// A head-image address names the picture's size last; "0" asks for the original, "132" for the small one.
constexpr std::string_view smallPictureSize = "132";

using PlistPointer = std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)>;

std::optional<std::string> stringOf(plist_t node)
{
    if (plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char *text = nullptr;
    plist_get_string_val(node, &text);
    std::string value = text ? text : "";
    std::free(text);
    return value;
}

bool isHeadImageAddress(const std::string &text, std::string_view host)
{
    const std::string prefix = "http://" + std::string(host) + "/";
    return text.starts_with(prefix) && text.ends_with(std::string("/") + std::string(smallPictureSize));
}

} // namespace

std::optional<WxArchiveProfile> readArchiveProfile(std::string_view bytes, std::string_view headImageHost)
{
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    const PlistPointer root(parsed, &plist_free);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    plist_t version = plist_dict_get_item(root.get(), "$version");
    plist_t objects = plist_dict_get_item(root.get(), "$objects");
    std::uint64_t versionValue = 0;
    if (!version || plist_get_node_type(version) != PLIST_UINT || !objects ||
        plist_get_node_type(objects) != PLIST_ARRAY)
        return std::nullopt;
    plist_get_uint_val(version, &versionValue);
    if (versionValue != archiveVersion)
        return std::nullopt;

    WxArchiveProfile profile;
    bool addressTaken = false;
    const std::uint32_t count = plist_array_get_size(objects);
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::optional<std::string> text = stringOf(plist_array_get_item(objects, index));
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
        }
    }
    return profile;
}
