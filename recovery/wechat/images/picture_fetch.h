#pragma once

// The one place the picture loader reaches the network.

#include <atomic>
#include <chrono>

class QUrl;
struct HttpResult;

/// On a reader's thread: the answer to a request for the address, ended at the deadline, at one byte past the
/// loader's cap or at the stop, whichever comes first.
[[nodiscard]] HttpResult fetchPictureBefore(const QUrl &url, std::chrono::steady_clock::time_point deadline,
                                            const std::atomic<bool> &stop);
