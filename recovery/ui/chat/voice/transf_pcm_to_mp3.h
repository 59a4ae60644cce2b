#pragma once

#include <QString>

/// Turns a decoded voice (interleaved signed 16-bit stereo at 11800 Hz) into an MP3 file.
class TransfPcmToMp3
{
public:
    [[nodiscard]] static TransfPcmToMp3 &instance();

    /// Writes the MP3 in one piece: after any failure there is no partial file, and an old file at `mp3Path` is whole.
    /// A trailing partial frame is left out.
    [[nodiscard]] bool transfPcmToMp3(const QString &pcmPath, const QString &mp3Path) const;
};
