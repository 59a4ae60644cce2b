#pragma once

#include <QString>

#include <functional>

/// True in the first process of this user that asks for `name`, which keeps it until the application ends.
/// Any later process gets false, and `onAnotherStart` runs in the first one's event loop.
[[nodiscard]] bool ensureSingleInstance(const QString &name, const std::function<void()> &onAnotherStart = {});
