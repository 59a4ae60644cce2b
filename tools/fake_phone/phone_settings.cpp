#include "tools/fake_phone/phone_settings.h"

#include <array>

namespace fake_phone {

std::optional<std::pair<std::string, ServiceFault>> parseFault(std::string_view text)
{
    static constexpr std::array<std::pair<std::string_view, ServiceFault>, 15> ways{{
        {"hang-up", ServiceFault::HangUp},
        {"silent-before", ServiceFault::SilentBeforeMessage},
        {"silent-mid", ServiceFault::SilentMidMessage},
        {"garbage", ServiceFault::Garbage},
        {"drip", ServiceFault::Drip},
        {"pieces", ServiceFault::Pieces},
        {"silent-mid-record", ServiceFault::SilentMidRecord},
        {"lies", ServiceFault::Lies},
        {"huge", ServiceFault::Huge},
        {"closes-tls", ServiceFault::ClosesTls},
        {"closes-tls-after-a-byte", ServiceFault::ClosesTlsAfterAByte},
        {"announces-then-silent", ServiceFault::AnnouncesThenSilent},
        {"stops-reading", ServiceFault::StopsReading},
        {"cut-short", ServiceFault::CutShort},
        {"hangs-up-after-answer", ServiceFault::HangsUpAfterAnswer},
    }};
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    for (const auto &[name, fault] : ways) {
        if (text.substr(colon + 1) == name)
            return std::pair{std::string(text.substr(0, colon)), fault};
    }
    return std::nullopt;
}

std::string handshakeOf(const std::string &service)
{
    return service + " handshake";
}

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
