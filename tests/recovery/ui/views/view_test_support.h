#pragma once

// Driving a category view's export in tests: the folder is chosen beforehand and the result page is read and closed.

#include <QString>
#include <QWidget>

#include <sys/resource.h>

#include <functional>

/// While it lives, no file of the process grows past that many bytes: a write beyond fails as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

/// What the result page said.
struct ExportResultPage {
    bool shown = false;
    QString succeeded;
    QString failed;
    QString savedFolder;
    QString logFolder;
};

/// Clicks the view's export button with `chosen` as the folder's answer and closes the result page. `whileOpen` runs
/// on the open result page.
ExportResultPage exportInto(QWidget &view, const QString &chosen, const std::function<void()> &whileOpen = {});

/// Ticks the view's select-all box, in its header, its tool bar or over its wall, as a click on its indicator does.
void selectAll(QWidget &view);

/// The files below a folder by name, with their contents.
[[nodiscard]] std::map<QString, std::string> filesBelow(const QString &folder);
