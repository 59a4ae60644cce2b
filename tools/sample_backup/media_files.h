#pragma once

// Tiny but real media files: pictures that decode, and movie and sound files with the boxes that players look for.

#include <cstdint>
#include <string>

/// A small JPEG picture; `variant` changes its colours, so that different variants differ.
[[nodiscard]] std::string samplePicture(std::uint32_t variant, int width = 32, int height = 24);

/// A small PNG picture, as screenshots are stored.
[[nodiscard]] std::string sampleScreenshot(std::uint32_t variant);

/// The start of a QuickTime movie: a file-type box and a media box of made-up bytes.
[[nodiscard]] std::string sampleMovie(std::uint32_t variant);

/// The start of an MPEG-4 audio file, as Voice Memos records them, `bytes` long (or its headers alone, if longer).
[[nodiscard]] std::string sampleRecording(std::uint32_t variant, std::uint32_t bytes);
