#include "recovery/ui/chat/voice/transf_pcm_to_mp3.h"

#include "common/app_log.h"
#include "common/texts.h"
#include "platform/whole_file.h"
#include "recovery/ui/chat/voice/player_audio.h"

#include <QDebug>

#include <lame/lame.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int channels = 2;
constexpr int framesPerChunk = 8192;

/// The worst case that LAME documents for one call: 1.25 times the samples and 7200 bytes.
constexpr int mp3BufferSize(int frames)
{
    return frames * 5 / 4 + 7200;
}

using Encoder = std::unique_ptr<lame_global_flags, decltype(&lame_close)>;

Encoder makeEncoder()
{
    Encoder encoder(lame_init(), &lame_close);
    if (!encoder) {
        qDebug() << "lame_init failed";
        return encoder;
    }
    lame_set_in_samplerate(encoder.get(), decodedVoiceRate);
    lame_set_num_channels(encoder.get(), channels);
    lame_set_VBR(encoder.get(), vbr_default);
    if (const int error = lame_init_params(encoder.get()); error < 0) {
        qDebug() << "lame_init_params failed" << error;
        encoder.reset();
    }
    return encoder;
}

std::optional<std::string> encode(const std::string &pcm)
{
    const Encoder encoder = makeEncoder();
    if (!encoder)
        return std::nullopt;
    const size_t frames = pcm.size() / (channels * sizeof(short));
    std::vector<short> samples(frames * channels);
    std::memcpy(samples.data(), pcm.data(), samples.size() * sizeof(short));

    std::string mp3;
    std::vector<unsigned char> buffer(mp3BufferSize(framesPerChunk));
    for (size_t start = 0; start < frames; start += framesPerChunk) {
        const int count = static_cast<int>(std::min<size_t>(framesPerChunk, frames - start));
        qDebug() << "inputSamples is " << count;
        const int bytes = lame_encode_buffer_interleaved(encoder.get(), samples.data() + start * channels, count,
                                                         buffer.data(), static_cast<int>(buffer.size()));
        if (bytes < 0)
            return std::nullopt;
        qDebug() << "mp3 bytes is " << bytes;
        mp3.append(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(bytes));
    }
    const int bytes = lame_encode_flush(encoder.get(), buffer.data(), static_cast<int>(buffer.size()));
    if (bytes < 0)
        return std::nullopt;
    mp3.append(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(bytes));
    return mp3;
}

} // namespace

TransfPcmToMp3 &TransfPcmToMp3::instance()
{
    static TransfPcmToMp3 converter;
    return converter;
}

bool TransfPcmToMp3::transfPcmToMp3(const QString &pcmPath, const QString &mp3Path) const
{
    const std::optional<std::string> pcm = readFileBytes(toUtf8String(pcmPath));
    if (!pcm || pcm->size() < channels * sizeof(short))
        return false;
    const std::optional<std::string> mp3 = encode(*pcm);
    if (!mp3)
        return false;
    if (const std::error_code error = replaceFile(toUtf8String(mp3Path), *mp3)) {
        logError("Could not save the voice as MP3: %s", error.message().c_str());
        return false;
    }
    return true;
}
