#pragma once

// The chat app's voice messages: an optional byte 2, the text "#!SILK_V3", then 20 ms SILK packets, each behind its
// length as a little-endian 16-bit number, up to the end of the file or a negative length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SilkVoice {

/// The rate at which the voice player and the MP3 encoder take decoded voices, as two channels.
inline constexpr int playbackRate = 11800;

/// No voice that the player takes lasts longer: its decoded samples would pass the 64 MiB it reads. Short packets
/// make hours of one out of a few megabytes, so a longer one is no voice.
inline constexpr int longestVoiceSeconds = 23 * 60;

/// The rates that the codec takes and gives.
inline constexpr int codecRates[] = {8000, 12000, 16000, 24000};

/// The mono samples of a voice file at one of `codecRates`; nothing when the bytes are not a voice with at least one
/// packet, or one longer than `longestVoiceSeconds`. A last packet cut off by the end of the file is left out.
[[nodiscard]] std::optional<std::vector<std::int16_t>> decode(std::string_view file, int rate);

/// Mono samples at `rate` as interleaved stereo at `playbackRate`, the same length and pitch.
[[nodiscard]] std::vector<std::int16_t> toPlaybackPcm(const std::vector<std::int16_t> &mono, int rate);

/// A voice file of mono samples at one of `codecRates`, as the chat app writes it; a trailing part of less than 20 ms
/// is padded with silence.
[[nodiscard]] std::string encode(const std::vector<std::int16_t> &samples, int rate);

} // namespace SilkVoice
