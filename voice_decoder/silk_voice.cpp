#include "voice_decoder/silk_voice.h"

#include <SKP_Silk_SDK_API.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SilkVoice {

namespace {

constexpr std::string_view magic = "#!SILK_V3";
constexpr char chatAppPrefix = '\x02';
constexpr int packetMilliseconds = 20;
constexpr int encoderBitRate = 24000;
constexpr int maximumPacketBytes = 1250;
/// The codec reads the first bytes of a packet as one word, whatever the packet's length.
constexpr size_t codecFirstRead = 4;
/// Samples that one packet can decode to: its frames at the highest rate.
constexpr int maximumPacketSamples = SILK_MAX_FRAMES_PER_PACKET * 24000 * packetMilliseconds / 1000;

bool isCodecRate(int rate)
{
    return std::ranges::find(codecRates, rate) != std::end(codecRates);
}

/// The packets after the header, or nothing when the bytes have no header.
std::optional<std::string_view> packetsOf(std::string_view file)
{
    if (file.starts_with(chatAppPrefix))
        file.remove_prefix(1);
    if (!file.starts_with(magic))
        return std::nullopt;
    return file.substr(magic.size());
}

/// Takes the next packet off the front; nothing at the end of the voice.
std::optional<std::string_view> nextPacket(std::string_view &packets)
{
    if (packets.size() < 2)
        return std::nullopt;
    std::int16_t length = 0;
    std::memcpy(&length, packets.data(), sizeof length); // little-endian, as x86 is
    packets.remove_prefix(2);
    if (length < 0 || static_cast<size_t>(length) > packets.size())
        return std::nullopt;
    const std::string_view packet = packets.substr(0, static_cast<size_t>(length));
    packets.remove_prefix(packet.size());
    return packet;
}

void appendLittleEndian16(std::string &out, std::int16_t value)
{
    char bytes[2];
    std::memcpy(bytes, &value, sizeof bytes);
    out.append(bytes, sizeof bytes);
}

} // namespace

std::optional<std::vector<std::int16_t>> decode(std::string_view file, int rate)
{
    std::optional<std::string_view> packets = packetsOf(file);
    if (!packets || !isCodecRate(rate))
        return std::nullopt;

    SKP_int32 stateSize = 0;
    SKP_Silk_SDK_Get_Decoder_Size(&stateSize);
    std::vector<std::uint8_t> state(static_cast<size_t>(stateSize));
    if (SKP_Silk_SDK_InitDecoder(state.data()) != SKP_SILK_NO_ERROR)
        return std::nullopt;
    SKP_SILK_SDK_DecControlStruct control{};
    control.API_sampleRate = rate;

    const auto longest = static_cast<size_t>(longestVoiceSeconds) * static_cast<size_t>(rate);
    std::vector<std::int16_t> samples;
    std::vector<SKP_uint8> padded;
    bool decodedAny = false;
    while (const std::optional<std::string_view> packet = nextPacket(*packets)) {
        // A copy with zeros behind it, so that a packet shorter than the codec's first read is not read past.
        padded.assign(packet->begin(), packet->end());
        padded.resize(packet->size() + codecFirstRead);
        do {
            std::int16_t frame[maximumPacketSamples];
            SKP_int16 length = maximumPacketSamples;
            if (SKP_Silk_SDK_Decode(state.data(), &control, 0, padded.data(), static_cast<SKP_int>(packet->size()),
                                    frame, &length) != SKP_SILK_NO_ERROR)
                return std::nullopt;
            samples.insert(samples.end(), frame, frame + length);
        } while (control.moreInternalDecoderFrames);
        if (samples.size() > longest)
            return std::nullopt;
        decodedAny = true;
    }
    if (!decodedAny)
        return std::nullopt;
    return samples;
}

std::vector<std::int16_t> toPlaybackPcm(const std::vector<std::int16_t> &mono, int rate)
{
    // Linear interpolation: the codec's rates lie close enough to the player's that it adds no audible fault to voice.
    const auto frames = static_cast<size_t>(std::llround(static_cast<double>(mono.size()) * playbackRate / rate));
    std::vector<std::int16_t> stereo;
    stereo.reserve(frames * 2);
    for (size_t frame = 0; frame < frames; ++frame) {
        const double position = static_cast<double>(frame) * rate / playbackRate;
        const auto before = std::min(static_cast<size_t>(position), mono.size() - 1);
        const size_t after = std::min(before + 1, mono.size() - 1);
        const double weight = position - static_cast<double>(before);
        const auto sample = static_cast<std::int16_t>(std::lround(mono[before] * (1 - weight) + mono[after] * weight));
        stereo.push_back(sample);
        stereo.push_back(sample);
    }
    return stereo;
}

std::string encode(const std::vector<std::int16_t> &samples, int rate)
{
    SKP_int32 stateSize = 0;
    SKP_Silk_SDK_Get_Encoder_Size(&stateSize);
    std::vector<std::uint8_t> state(static_cast<size_t>(stateSize));
    SKP_SILK_SDK_EncControlStruct control{};
    SKP_Silk_SDK_InitEncoder(state.data(), &control);
    const int packetSamples = rate * packetMilliseconds / 1000;
    control.API_sampleRate = rate;
    control.maxInternalSampleRate = rate;
    control.packetSize = packetSamples;
    control.bitRate = encoderBitRate;
    control.complexity = 2;

    std::string file(1, chatAppPrefix);
    file.append(magic);
    std::vector<std::int16_t> padded = samples;
    padded.resize((padded.size() + packetSamples - 1) / packetSamples * packetSamples);
    for (size_t start = 0; start < padded.size(); start += static_cast<size_t>(packetSamples)) {
        SKP_uint8 packet[maximumPacketBytes];
        SKP_int16 length = maximumPacketBytes;
        SKP_Silk_SDK_Encode(state.data(), &control, padded.data() + start, packetSamples, packet, &length);
        appendLittleEndian16(file, length);
        file.append(reinterpret_cast<const char *>(packet), static_cast<size_t>(length));
    }
    return file;
}

} // namespace SilkVoice
