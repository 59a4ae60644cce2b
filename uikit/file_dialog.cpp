#include "uikit/file_dialog.h"

#include <QFileDialog>

#include <optional>
#include <utility>

namespace FileDialog {

namespace {

std::optional<QString> nextAnswer;

} // namespace

QString existingDirectory(QWidget *parent, const QString &caption, const QString &startFolder)
{
    if (const auto answer = std::exchange(nextAnswer, std::nullopt))
        return *answer;
    return QFileDialog::getExistingDirectory(parent, caption, startFolder);
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &proposedPath, const QString &filter)
{
    if (const auto answer = std::exchange(nextAnswer, std::nullopt))
        return *answer;
    return QFileDialog::getSaveFileName(parent, caption, proposedPath, filter);
}

void setNextAnswer(const QString &path)
{
    nextAnswer = path;
}

} // namespace FileDialog
