// A voice message of the chat app: SILK packets behind their lengths, decoded at each rate the player may ask for.

#include "voice_decoder/silk_voice.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int rate = SilkVoice::codecRates[data[0] % std::size(SilkVoice::codecRates)];
    const auto samples = SilkVoice::decode(std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1), rate);
    if (samples)
        (void)SilkVoice::toPlaybackPcm(*samples, rate);
    return 0;
}
