#pragma once

#include <atomic>
#include <functional>

/// Runs a job on the thread of the application object and waits for it, or for the cancel flag. A job still queued
/// when the flag is set never runs; one that has begun is waited for, since it refers to the caller's stack. The
/// waiter wakes as soon as the job is done. Called on the application's thread, the job runs at once. False when the
/// job did not run. A runner for `WxImgLoader::setUiThreadRunner`.
bool runOnGuiThreadAndWait(const std::function<void()> &job, const std::atomic<bool> &cancel);
