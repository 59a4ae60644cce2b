#pragma once

// Links opened as the desktop opens them.

#include <QString>
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

/// The program and its first words that open a link on this desktop, as the toolkit would choose them: the desktop's
/// opener, else, for a link that is not a file, the browser the environment names, else the desktop's own or a
/// browser that is installed. Nothing when none is found.
[[nodiscard]] std::optional<std::vector<std::string>> linkOpenerFor(const QUrl &url);

/// From now on the links of this program (the toolkit's opening of a web or file address, links in labels
/// included) are opened by that program, started by a child that allocates nothing between its fork and the
/// program's start: the toolkit's own start allocates there, and an allocator that another thread held at the fork
/// would stay held in the child for good while the window waited for it. A handler set later for a scheme takes it.
void openLinksThroughTheDesktop();
