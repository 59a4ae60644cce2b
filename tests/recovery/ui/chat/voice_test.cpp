#include "common/translate.h"
#include "recovery/ui/chat/voice/player_audio.h"
#include "recovery/ui/chat/voice/push_label.h"
#include "recovery/ui/chat/voice/transf_pcm_to_mp3.h"
#include "tests/support/files.h"
#include "tests/support/widgets.h"
#include "uikit/file_dialog.h"
#include "voice_decoder/silk_voice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

namespace {

std::string voiceOf(double seconds)
{
    std::vector<std::int16_t> samples(static_cast<size_t>(seconds * 24000));
    for (size_t index = 0; index < samples.size(); ++index)
        samples[index] = static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 440 * index / 24000));
    return SilkVoice::encode(samples, 24000);
}

/// A voice file of `bytes` or a little more: the packets of a short voice again and again, as a long recording
/// would be, all of it decodable.
std::string writeLongVoice(const std::string &path, qint64 bytes)
{
    const std::string voice = voiceOf(2.0);
    const std::string header = voice.substr(0, 10);
    const std::string packets = voice.substr(header.size());
    std::ofstream file(path, std::ios::binary);
    file << header;
    for (qint64 written = 0; written < bytes; written += static_cast<qint64>(packets.size()))
        file << packets;
    return path;
}

class FakeOutput : public VoiceOutput
{
public:
    bool start(QIODevice *samples) override
    {
        played = samples->readAll();
        emit stateChanged(QAudio::ActiveState);
        return works;
    }
    void stop() override { emit stateChanged(QAudio::StoppedState); }

    bool works = true;
    QByteArray played;
};

/// The seconds of sound in an MP3 file of MPEG 2.5 layer III frames (the form LAME gives 12 kHz), counted frame by
/// frame; -1 where the stream is not such frames.
double mp3Seconds(const std::string &mp3)
{
    static constexpr int kilobitsPerSecond[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int sampleRates[] = {11025, 12000, 8000};
    size_t position = 0;
    int frames = 0;
    int rate = 0;
    while (position + 4 <= mp3.size()) {
        const auto byte = [&](size_t offset) { return static_cast<unsigned char>(mp3[position + offset]); };
        if (byte(0) != 0xFF || (byte(1) & 0xFE) != 0xE2) // sync, MPEG 2.5, layer III
            return -1;
        const int bitrateIndex = byte(2) >> 4;
        const int rateIndex = (byte(2) >> 2) & 3;
        if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            return -1;
        rate = sampleRates[rateIndex];
        position += 72000 * kilobitsPerSecond[bitrateIndex] / rate + ((byte(2) >> 1) & 1);
        ++frames;
    }
    return rate ? (frames - 1) * 576.0 / rate : -1; // the first frame carries the VBR header
}

} // namespace

TEST(Voice, DecodesOnceForEachVoiceFileAndRemembersAFailureUntilTheFileChanges)
{
    const TempFolder backup;
    const std::string first = backup.write("a b/\"1\".aud", voiceOf(0.5));
    const std::string other = backup.write("c 'd'/\"1\".aud", voiceOf(0.3));
    PlayerAudio &player = PlayerAudio::instance();

    const QString decoded = player.convertToPcm(QString::fromStdString(first));
    ASSERT_FALSE(decoded.isEmpty());
    EXPECT_TRUE(decoded.startsWith(decodedVoiceFolder()));
    EXPECT_NEAR(readFile(decoded.toStdString()).size() / 4.0 / decodedVoiceRate, 0.5, 0.03);
    writeFile(decoded.toStdString(), "kept");
    EXPECT_EQ(player.convertToPcm(QString::fromStdString(first)), decoded);
    EXPECT_EQ(readFile(decoded.toStdString()), "kept");
    EXPECT_NE(player.convertToPcm(QString::fromStdString(other)), decoded);

    const std::string broken = backup.write("broken.aud", "#!SILK_V3");
    EXPECT_EQ(player.convertToPcm(QString::fromStdString(broken)), "");
    EXPECT_EQ(player.convertToPcm(QString::fromStdString(backup.path("missing.aud"))), "");

    // A file that failed is not handed to the decoder again: the same bytes, size and time, now decodable, stay
    // refused; once its size or time differs, it is decoded anew.
    const std::string good = voiceOf(0.4);
    std::string damaged = good;
    damaged.replace(1, 9, "#!SILK_XX");
    const QString failing = QString::fromStdString(backup.write("failing.aud", damaged));
    const QDateTime time = QFileInfo(failing).lastModified();
    EXPECT_EQ(player.convertToPcm(failing), "");
    writeFile(failing.toStdString(), good);
    QFile file(failing);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(player.convertToPcm(failing), "") << "decoded again";
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) &&
                file.setFileTime(time.addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_NE(player.convertToPcm(failing), "");

    // A file larger than a voice message can be never reaches the decoder, however decodable it is.
    const QString huge =
        QString::fromStdString(writeLongVoice(backup.path("huge.aud"), PlayerAudio::largestVoiceFileBytes + 1));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(player.convertToPcm(huge), "");
    EXPECT_LT(clock.elapsed(), 500);
}

TEST(Voice, TheDecoderRunCapturesWhatTheProgramPrintedAndWhetherItSucceeded)
{
    struct Case {
        QString program;
        QStringList arguments;
        QByteArray printed;
        bool succeeded;
    };
    const Case cases[] = {
        {"/bin/sh", {"-c", "printf out; printf err >&2"}, "outerr", true},
        {"/bin/sh", {"-c", "printf half; exit 3"}, "half", false},
        // The arguments reach the program as they are: no shell reads them.
        {"/bin/echo", {"a b;", "$(c)"}, "a b; $(c)\n", true},
        {"/nonexistent/decoder", {}, "", false},
    };
    for (const Case &c : cases) {
        bool succeeded = !c.succeeded;
        EXPECT_EQ(runProcessCapture(c.program, c.arguments, 10000, succeeded), c.printed)
            << c.arguments.join(' ').toStdString();
        EXPECT_EQ(succeeded, c.succeeded) << c.program.toStdString();
    }
}

TEST(Voice, PlaysFromMemoryAndTellsWhoseVoicePlays)
{
    FakeOutput output;
    PlayerAudio &player = PlayerAudio::instance();
    player.setOutput(&output);
    const QSignalSpy owners(&player, &PlayerAudio::changedPlayFile);
    const QSignalSpy started(&player, &PlayerAudio::startAudio);

    const TempFolder folder;
    EXPECT_TRUE(player.play(QString::fromStdString(folder.write("voice.pcm", "abcd")), "label1"));
    EXPECT_EQ(output.played, "abcd");
    EXPECT_EQ(player.currentOwner(), "label1");
    EXPECT_EQ(owners.size(), 1);
    EXPECT_EQ(started.size(), 1);

    EXPECT_FALSE(player.play(QString::fromStdString(folder.write("empty.pcm", "")), "label2"));
    EXPECT_FALSE(player.play("", "label3"));
    // A decoded voice longer than any voice message is not read into memory.
    const QString oversized = QString::fromStdString(folder.write("oversized.pcm", ""));
    ASSERT_TRUE(QFile::resize(oversized, PlayerAudio::largestDecodedBytes + 1));
    output.played.clear();
    EXPECT_FALSE(player.play(oversized, "label5"));
    EXPECT_TRUE(output.played.isEmpty());
    output.works = false;
    EXPECT_FALSE(player.play(QString::fromStdString(folder.path("voice.pcm")), "label4"));
    player.setOutput(nullptr);
}

TEST(Voice, SavesAnMp3OfTheRightLengthOrNothing)
{
    const TempFolder folder;
    const std::string voice = folder.write("2s.aud", voiceOf(2.0));
    const QString pcm = PlayerAudio::instance().convertToPcm(QString::fromStdString(voice));
    ASSERT_FALSE(pcm.isEmpty());

    const QString mp3 = folder.qpath("voice 1.mp3");
    ASSERT_TRUE(TransfPcmToMp3::instance().transfPcmToMp3(pcm, mp3));
    // The frames hold LAME's delay and padding too, about a tenth of a second, which players drop.
    EXPECT_NEAR(mp3Seconds(readFile(mp3.toStdString())), 2.06, 0.07);

    const std::string old = folder.write("old.mp3", "old");
    EXPECT_FALSE(TransfPcmToMp3::instance().transfPcmToMp3(folder.qpath("missing.pcm"), folder.qpath("old.mp3")));
    EXPECT_EQ(readFile(old), "old");
    EXPECT_FALSE(TransfPcmToMp3::instance().transfPcmToMp3(pcm, folder.qpath("no folder/x.mp3")));
}

TEST(VoiceLabel, PlaysStopsAndPlaysAgainAfterTheVoiceEndsOrAnotherStarts)
{
    FakeOutput output;
    PlayerAudio &player = PlayerAudio::instance();
    player.setOutput(&output);
    const TempFolder folder;
    const QString voice = QString::fromStdString(folder.write("with blank/\"q\".aud", voiceOf(0.5)));
    const auto label = [&](const QString &name) {
        auto made = std::make_unique<pushLabel>();
        made->setObjectName(name);
        made->setVoiceFile(voice);
        made->setFrameImages(":/Browse/icon-L-voice1.png", ":/Browse/icon-L-voice2.png", ":/Browse/icon-L-voice3.png",
                             3);
        return made;
    };
    const auto first = label(randomFileName());
    const auto second = label(randomFileName());
    EXPECT_NE(first->objectName(), second->objectName());

    const auto playedBy = [](const std::unique_ptr<pushLabel> &clicked) {
        QTest::mouseClick(clicked.get(), Qt::LeftButton);
        return QTest::qWaitFor([&] { return clicked->playing(); }, 10'000);
    };
    EXPECT_TRUE(playedBy(first));
    EXPECT_TRUE(first->animating());
    EXPECT_FALSE(output.played.isEmpty());

    // The voice ends by itself: one click plays it again.
    emit output.stateChanged(QAudio::IdleState);
    EXPECT_FALSE(first->playing());
    EXPECT_FALSE(first->animating());
    output.played.clear();
    EXPECT_TRUE(playedBy(first));
    EXPECT_FALSE(output.played.isEmpty());

    // Another voice starts: the first bubble stops.
    EXPECT_TRUE(playedBy(second));
    EXPECT_FALSE(first->playing());
    EXPECT_FALSE(first->animating());

    QTest::mouseClick(second.get(), Qt::LeftButton);
    EXPECT_FALSE(second->playing());
    EXPECT_FALSE(second->animating());
    player.setOutput(nullptr);
}

TEST(VoiceLabel, AVoiceThatCannotPlaySaysWhyAndStaysReady)
{
    FakeOutput output;
    PlayerAudio::instance().setOutput(&output);
    const TempFolder folder;
    struct Case {
        std::string voice;
        bool outputWorks;
        const char *said;
    };
    const Case cases[] = {
        {"not a voice at all", true, "语音文件无法读取。"},
        {voiceOf(0.3), false, "语音播放失败，可能未安装声卡设备。"},
    };
    for (const Case &c : cases) {
        output.works = c.outputWorks;
        pushLabel label;
        label.setObjectName(randomFileName());
        label.setVoiceFile(QString::fromStdString(folder.write(randomFileName().toStdString() + ".aud", c.voice)));
        MessageBoxResponder boxes;
        QTest::mouseClick(&label, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.messages.empty(); }, 10'000)) << c.said;
        EXPECT_EQ(boxes.messages, QStringList{T(c.said)});
        EXPECT_FALSE(label.playing());
        EXPECT_FALSE(label.busy());
    }
    PlayerAudio::instance().setOutput(nullptr);
}

TEST(VoiceLabel, AHugeOrLongVoiceKeepsTheWindowAnsweringWhileItIsReadPlayedAndSaved)
{
    FakeOutput output;
    PlayerAudio::instance().setOutput(&output);
    const TempFolder folder;
    const auto labelFor = [](const std::string &voice) {
        auto label = std::make_unique<pushLabel>();
        label->setObjectName(randomFileName());
        label->setVoiceFile(QString::fromStdString(voice));
        return label;
    };
    {
        // 193 MB that the decoder would read for hours: refused at once, with a box that says so.
        const auto huge = labelFor(writeLongVoice(folder.path("huge.aud"), 193LL << 20));
        Responsiveness window;
        MessageBoxResponder boxes;
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(huge.get(), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.messages.size() == click + 1; }, 5'000));
        }
        EXPECT_EQ(boxes.messages, QStringList({T("语音文件无法读取。"), T("语音文件无法读取。")}));
        EXPECT_LT(window.takeLongest().ownMs(), 1000);
        EXPECT_TRUE(output.played.isEmpty());
    }

    // Ten minutes: decoded, played and saved as MP3 while the window goes on.
    const auto minutes = labelFor(writeLongVoice(folder.path("minutes.aud"), 2LL << 20));
    Responsiveness window;
    QTest::mouseClick(minutes.get(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return minutes->playing(); }, 60'000));
    EXPECT_GT(output.played.size(), 8 * 60 * decodedVoiceRate * 4);

    const QString mp3 = folder.qpath("minutes.mp3");
    FileDialog::setNextAnswer(mp3);
    const QSignalSpy saved(minutes.get(), &pushLabel::saveEnded);
    minutes->on_menu_clicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.empty(); }, 60'000));
    EXPECT_TRUE(saved.at(0).at(0).toBool());
    EXPECT_GT(mp3Seconds(readFile(mp3.toStdString())), 8 * 60);
    EXPECT_LT(window.takeLongest().ownMs(), 1000);
    PlayerAudio::instance().setOutput(nullptr);
}
