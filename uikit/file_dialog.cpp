#include "uikit/file_dialog.h"

#include <QFileDialog>

#include <utility>

namespace FileDialog {

namespace {

std::function<QString()> nextAnswer;

} // namespace

QString existingDirectory(QWidget *parent, const QString &caption, const QString &startFolder)
{
    if (const auto answer = std::exchange(nextAnswer, {}))
        return answer();
    return QFileDialog::getExistingDirectory(parent, caption, startFolder);
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &proposedPath, const QString &filter)
{
    if (const auto answer = std::exchange(nextAnswer, {}))
        return answer();
    return QFileDialog::getSaveFileName(parent, caption, proposedPath, filter);
}

void setNextAnswer(const QString &path)
{
    nextAnswer = [path] { return path; };
}

void setNextAnswer(std::function<QString()> answer)
{
    nextAnswer = std::move(answer);
}

} // namespace FileDialog
