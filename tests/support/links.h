#pragma once

// Links that a window's labels open.

#include <QString>

#include <functional>

class QLabel;

/// Clicks the first link that the label shows, where the pointer turns into a hand. False where it shows none.
[[nodiscard]] bool clickLink(QLabel *label);

/// Links of every scheme, and hostile ones (spaces, quotes, shell and option characters, a path, a leading dash,
/// 100 KB), each handed as the address of the configuration to `clickShown`, which shows it in the label under test
/// and clicks it there: the desktop's opener alone is started, with the link whole as its one word, or nothing starts
/// where the link would read as an option. A label that opens nothing fails.
void expectEachLinkOpenedWhole(const std::function<void(const QString &address)> &clickShown);
