#pragma once

// The file dialogs. Each returns an empty text when the user cancels.

#include <QString>

#include <functional>

class QWidget;

namespace FileDialog {

[[nodiscard]] QString existingDirectory(QWidget *parent, const QString &caption, const QString &startFolder = {});

/// Asks before it returns the name of an existing file.
[[nodiscard]] QString saveFileName(QWidget *parent, const QString &caption, const QString &proposedPath,
                                   const QString &filter);

/// Makes the next dialog return `path` without opening, for tests.
void setNextAnswer(const QString &path);
/// Makes the next dialog return what `answer` gives, called where the dialog would open, for tests.
void setNextAnswer(std::function<QString()> answer);

} // namespace FileDialog
