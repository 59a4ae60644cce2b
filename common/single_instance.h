#pragma once

#include <QString>

#include <functional>

/// True in the first process of this user that asks for `name`, which keeps it until the application ends.
/// Any later process gets false, and `onAnotherStart` runs in the first one's event loop. A lock that cannot be made
/// at all gives false too, since another instance may run unseen, with the reason in `lockFailure`.
[[nodiscard]] bool ensureSingleInstance(const QString &name, const std::function<void()> &onAnotherStart = {},
                                        QString *lockFailure = nullptr);
