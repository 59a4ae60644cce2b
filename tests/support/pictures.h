#pragma once

// Picture files that ask for much.

#include <string>

/// A grey PNG of `side` x `side` pixels in a megabyte or so, however large it declares itself.
[[nodiscard]] std::string hugePng(int side);
/// A uniform JPEG of `side` x `side` pixels and `components` colour components, stored as one scan of its blocks' first
/// coefficients, as a picture sent in progressive scans begins: a few bytes a block. In its progressive form a reader
/// holds every coefficient of the picture before it gives out a pixel, however small it is asked to read it.
[[nodiscard]] std::string uniformJpeg(int side, int components, bool progressive);
/// A JPEG of `side` x `side` pixels of noise at the highest quality, in one sequential scan: a few bytes a pixel, every
/// one of which a reader decodes however small it is asked to read the picture.
[[nodiscard]] std::string noisyJpeg(int side);
/// An animated GIF of `frames` frames of `side` x `side` pixels of noise, each shown for `delayMs` and repeated for
/// ever. Its codes are written without compression, so that it is made in a moment and each frame costs a reader every
/// pixel: about 1.1 bytes a pixel.
[[nodiscard]] std::string noisyGif(int side, int frames, int delayMs);
