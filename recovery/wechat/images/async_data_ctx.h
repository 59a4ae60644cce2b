#pragma once

#include <QImage>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <vector>

/// The context of one asynchronous download: who asked, and what runs when the bytes are there.
struct AsyncDataCtx {
    std::int32_t id = 0;
    /// Set when a download was started for the context.
    bool pending = false;
    void *owner = nullptr;
    std::vector<std::function<void(AsyncDataCtx *)>> callbacks;
    /// The downloaded bytes (a QByteArray) once the download has finished; empty when it failed.
    QVariant data;
    /// The bytes read as a picture at most 1024 pixels a side, once the download has finished: null when they are none.
    /// Read off the window's thread when they take long to read.
    QImage picture;

    /// Puts a callback before those already held, so that the last added runs first.
    static void addCallback(AsyncDataCtx *context, std::function<void(AsyncDataCtx *)> callback);

    /// Runs the callbacks, newest first. They are moved out beforehand and the context is not touched afterwards,
    /// so a callback may free it.
    static void runCallbacks(AsyncDataCtx *context);
};

/// The owner that the chat views give every download they start: one token for the whole program.
[[nodiscard]] void *headImageOwner();

[[nodiscard]] AsyncDataCtx *newAsyncDataCtx(void *owner, std::int32_t id);
/// Null is allowed.
void freeAsyncDataCtx(AsyncDataCtx *context);
