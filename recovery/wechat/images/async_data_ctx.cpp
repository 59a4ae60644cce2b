#include "recovery/wechat/images/async_data_ctx.h"

void AsyncDataCtx::addCallback(AsyncDataCtx *context, std::function<void(AsyncDataCtx *)> callback)
{
    if (context)
        context->callbacks.insert(context->callbacks.begin(), std::move(callback));
}

void AsyncDataCtx::runCallbacks(AsyncDataCtx *context)
{
    if (!context)
        return;
    const std::vector<std::function<void(AsyncDataCtx *)>> callbacks = std::move(context->callbacks);
    context->callbacks.clear();
    for (const auto &callback : callbacks)
        callback(context);
}

void *headImageOwner()
{
    static char token = 0;
    return &token;
}

AsyncDataCtx *newAsyncDataCtx(void *owner, std::int32_t id)
{
    auto *context = new AsyncDataCtx;
    context->owner = owner;
    context->id = id;
    return context;
}

void freeAsyncDataCtx(AsyncDataCtx *context)
{
    delete context;
}
