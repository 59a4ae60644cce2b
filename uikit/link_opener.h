#pragma once

// Links opened as the desktop opens them.

#include <QString>
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

class QLabel;

/// The program and its first words that open a link on this desktop, as the toolkit would choose them: the desktop's
/// opener, else, for a link that is neither a file nor a mail address, the browser the environment names, else the
/// desktop's own or a browser that is installed. Nothing when none is found.
[[nodiscard]] std::optional<std::vector<std::string>> linkOpenerFor(const QUrl &url);

/// Opens the link as the toolkit's opening does, through the handlers below, and a link of any other scheme the same
/// way. False, as the toolkit's own opening says, for a link that is no valid address, one that the program would take
/// for an option, or where no program is found to open it.
bool openLink(const QUrl &url);

/// The links that the label shows open through `openLink` when clicked: the toolkit's opening of a label's links
/// starts its own way a link of a scheme that has no handler here.
void openLinksOf(QLabel *label);

/// From now on the toolkit's opening of a link of the schemes this program opens (web, file, mail and ftp addresses and
/// those with no scheme, links in labels included) starts that program by a child that allocates nothing between its
/// fork and the program's start: the toolkit's own start allocates there, and an allocator that another thread held at
/// the fork would stay held in the child for good while the window waited for it. A handler set later for a scheme
/// takes it.
void openLinksThroughTheDesktop();
