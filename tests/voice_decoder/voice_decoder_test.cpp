#include "common/paths.h"
#include "platform/folders.h"
#include "tests/support/files.h"
#include "voice_decoder/silk_voice.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace {

std::vector<std::int16_t> sine(double frequency, double seconds, int rate)
{
    std::vector<std::int16_t> samples(static_cast<size_t>(seconds * rate));
    for (size_t index = 0; index < samples.size(); ++index)
        samples[index] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * frequency * index / rate));
    return samples;
}

/// The pitch of one channel of interleaved samples, from its rising zero crossings.
double frequencyOf(const std::vector<std::int16_t> &samples, int channels, int rate)
{
    int rising = 0;
    for (size_t index = channels; index < samples.size(); index += channels)
        rising += samples[index - channels] < 0 && samples[index] >= 0;
    return rising / (static_cast<double>(samples.size() / channels) / rate);
}

int runDecoder(const std::string &source, const std::string &target)
{
    QProcess decoder;
    decoder.start(QString::fromStdString(moduleDirectory() + "Sonbrel.dll"),
                  {QString::fromStdString(source), QString::fromStdString(target)});
    EXPECT_TRUE(decoder.waitForFinished());
    return decoder.exitStatus() == QProcess::NormalExit ? decoder.exitCode() : -1;
}

} // namespace

TEST(VoiceDecoder, PlaysARealVoiceAtItsLengthAndPitch)
{
    SKIP_WITHOUT_SHARED_DATA();
    const TempFolder folder;
    const std::string target = folder.path("a \"voice\" 's.pcm");
    ASSERT_EQ(runDecoder(sharedData("voice/tone-440hz-2s.aud"), target), 0);

    const std::string bytes = readFile(target);
    std::vector<std::int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    EXPECT_NEAR(pcm.size() / 2.0 / SilkVoice::playbackRate, 2.0, 0.03);
    EXPECT_NEAR(frequencyOf(pcm, 2, SilkVoice::playbackRate), 440, 5);
}

TEST(VoiceDecoder, WhatItEncodesDecodesToTheSameSound)
{
    const std::string file = SilkVoice::encode(sine(300, 1.0, 24000), 24000);
    EXPECT_TRUE(file.starts_with("\x02#!SILK_V3"));
    for (const int rate : SilkVoice::codecRates) {
        const auto decoded = SilkVoice::decode(file, rate);
        ASSERT_TRUE(decoded) << rate;
        EXPECT_NEAR(decoded->size() / static_cast<double>(rate), 1.0, 0.03) << rate;
        EXPECT_NEAR(frequencyOf(*decoded, 1, rate), 300, 5) << rate;
    }
}

TEST(VoiceDecoder, ReadsNothingPastAShortLastPacket)
{
    // The codec reads four bytes of any packet; the last one here has two, and the file ends with it.
    const std::string voice = SilkVoice::encode(sine(300, 0.2, 12000), 12000) + std::string("\x02\x00\x9a\xd3", 4);
    const auto exact = std::make_unique<char[]>(voice.size());
    std::memcpy(exact.get(), voice.data(), voice.size());
    const auto decoded = SilkVoice::decode(std::string_view(exact.get(), voice.size()), 12000);
    EXPECT_EQ(decoded, SilkVoice::decode(voice, 12000));
}

TEST(VoiceDecoder, WritesNothingForWhatIsNoVoice)
{
    const std::string voice = SilkVoice::encode(sine(300, 0.2, 12000), 12000);
    const std::string cutShort = voice.substr(0, voice.size() - 3);
    EXPECT_TRUE(SilkVoice::decode(cutShort, 12000)); // the whole packets still play
    EXPECT_FALSE(SilkVoice::decode(voice, 11800));

    const TempFolder folder;
    const std::pair<std::string, std::string> cases[] = {
        {"empty", ""},
        {"header only", "\x02#!SILK_V3"},
        {"other format", "RIFF....WAVEfmt "},
        {"negative first length", std::string("#!SILK_V3\xff\xff", 11)},
    };
    for (const auto &[name, content] : cases) {
        EXPECT_NE(runDecoder(folder.write(name, content), folder.path(name + ".pcm")), 0) << name;
        EXPECT_FALSE(fileExists(folder.path(name + ".pcm"))) << name;
    }
    EXPECT_NE(runDecoder(folder.path("missing"), folder.path("missing.pcm")), 0);
    EXPECT_NE(runDecoder(folder.write("voice", voice), folder.path("no folder/x.pcm")), 0);
}

TEST(VoiceDecoder, RefusesAVoiceLongerThanThePlayerTakes)
{
    // Short packets make hours of voice out of a few megabytes: one 20 ms packet of silence, said again and again.
    const std::string packet = SilkVoice::encode(std::vector<std::int16_t>(240), 12000).substr(10);
    const auto voiceOf = [&](int seconds) {
        std::string voice("\x02#!SILK_V3");
        for (int count = 0; count < seconds * 50; ++count)
            voice += packet;
        return voice;
    };
    EXPECT_TRUE(SilkVoice::decode(voiceOf(SilkVoice::longestVoiceSeconds - 1), 12000));
    const std::string tooLong = voiceOf(SilkVoice::longestVoiceSeconds + 1);
    EXPECT_FALSE(SilkVoice::decode(tooLong, 12000));

    const TempFolder folder;
    EXPECT_NE(runDecoder(folder.write("long", tooLong), folder.path("long.pcm")), 0);
    EXPECT_FALSE(fileExists(folder.path("long.pcm")));
}
