#include "tools/fake_phone/phone_settings.h"

#include <array>

namespace fake_phone {

std::map<std::string, std::string> standardMediaFiles()
{
    static constexpr std::array<const char *, 11> iTunesFiles{
        "ApertureAlbumPrefs",   "IC-Info.sidb",      "IC-Info.sidv",     "PhotosFolderAlbums",
        "PhotosFolderName",     "PhotosFolderPrefs", "VoiceMemos.plist", "iPhotoAlbumPrefs",
        "iTunesApplicationIDs", "iTunesPrefs",       "iTunesPrefs.plist"};
    std::map<std::string, std::string> files{{"/Books/iBooksData2.plist", "<plist><dict/></plist>"}};
    for (const char *name : iTunesFiles)
        files[std::string("/iTunes_Control/iTunes/") + name] = std::string("contents of ") + name;
    return files;
}

} // namespace fake_phone
