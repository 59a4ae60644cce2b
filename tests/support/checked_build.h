#pragma once

// What a build checked by the address sanitizer costs beyond a plain one, for the tests that bound how long the window
// may wait or how much memory a step may take: the same work, the same bounds, widened by what the checks add.

#ifdef __SANITIZE_ADDRESS__
/// How many times longer the same work takes.
inline constexpr int checkedBuildSlowdown = 10;
/// The freed memory that the checks hold back before it is reused, in megabytes.
inline constexpr long checkedBuildHeldBackMegabytes = 256;
#else
inline constexpr int checkedBuildSlowdown = 1;
inline constexpr long checkedBuildHeldBackMegabytes = 0;
#endif
