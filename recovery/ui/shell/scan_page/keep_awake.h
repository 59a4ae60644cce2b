#pragma once

#include <memory>

/// Keeps the computer from going to sleep while a scan runs: a backup or an analysis that stops halfway has to start
/// again. Requests do not stack; a withdrawal without a request does nothing.
class KeepAwake
{
public:
    virtual ~KeepAwake() = default;
    virtual void request() = 0;
    virtual void withdraw() = 0;
    [[nodiscard]] virtual bool isRequested() const = 0;

    /// The desktop's own way, or one that does nothing where the desktop offers none.
    [[nodiscard]] static std::unique_ptr<KeepAwake> forDesktop();
};
