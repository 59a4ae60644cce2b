// Sonbrel.dll SOURCE TARGET: decodes one of the chat app's voice messages into headerless signed 16-bit little-endian
// stereo at 11800 Hz. Exits 0 with the target written, or non-zero with no target at all.

#include "platform/whole_file.h"
#include "voice_decoder/silk_voice.h"

#include <cstdio>
#include <string>

namespace {

/// The codec's rate closest to what the player takes.
constexpr int decodingRate = 12000;

enum Exit { Decoded = 0, Usage = 1, Unreadable = 2, NotAVoice = 3, Unwritable = 4 };

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: Sonbrel.dll SOURCE TARGET\n", stderr);
        return Usage;
    }
    const std::optional<std::string> source = readFileBytes(argv[1]);
    if (!source)
        return Unreadable;
    const auto samples = SilkVoice::decode(*source, decodingRate);
    if (!samples)
        return NotAVoice;

    const std::vector<std::int16_t> pcm = SilkVoice::toPlaybackPcm(*samples, decodingRate);
    const std::string_view bytes(reinterpret_cast<const char *>(pcm.data()), pcm.size() * sizeof(std::int16_t));
    return replaceFile(argv[2], bytes) ? Unwritable : Decoded;
}
