#pragma once

// Picture files that ask for much.

#include <string>

/// A grey PNG of `side` x `side` pixels in a megabyte or so, however large it declares itself.
[[nodiscard]] std::string hugePng(int side);
