#pragma once

// Files for tests.

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

/// A disk that does not answer, for the hooks that stand for it: `wait` holds its caller until the gate opens, at the
/// latest when the gate goes. A thread still held when the test ends is let go then, and may outlive the gate.
class DiskGate
{
public:
    DiskGate();
    ~DiskGate();
    DiskGate(const DiskGate &) = delete;
    DiskGate &operator=(const DiskGate &) = delete;

    /// What a hook calls where the disk hangs.
    [[nodiscard]] std::function<void()> wait() const;
    void open();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

/// A folder that is deleted with this object, even when the test made parts of it read-only.
class TempFolder
{
public:
    TempFolder() = default;
    ~TempFolder();

    /// The path of something in the folder, or of the folder itself with its "/".
    [[nodiscard]] std::string path(std::string_view name = {}) const;
    [[nodiscard]] QString qpath(std::string_view name = {}) const;

    /// Writes a file, with its folders, and returns its path.
    std::string write(std::string_view name, std::string_view content) const;

private:
    QTemporaryDir m_folder;
};

/// Sets an environment variable for the life of this object; then it is as it was.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const std::string &value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *m_name;
    std::optional<std::string> m_old;
};

/// Writes a file, with its folders.
void writeFile(const std::string &path, std::string_view content);

/// A file's bytes. A missing file fails the test.
[[nodiscard]] std::string readFile(const std::string &path);

/// A file's bytes, or empty while there is no such file.
[[nodiscard]] std::string readFileIfAny(const std::string &path);

/// Every file below a folder, by its relative path.
[[nodiscard]] std::map<std::string, std::string> folderContents(const std::string &folder);

/// Makes this test, and the programs it starts, read `content` as Service.ini.
void useServiceIni(std::string_view content);

/// The checkout, with its "/".
[[nodiscard]] std::string sourceFolder();

/// A path in the published test data, which lies in ../shared/data beside the checkout.
[[nodiscard]] std::string sharedData(std::string_view name = {});
[[nodiscard]] bool hasSharedData();

#define SKIP_WITHOUT_SHARED_DATA()                                                                                     \
    if (!hasSharedData())                                                                                              \
    GTEST_SKIP() << "There is no test data in " << sharedData()

inline void PrintTo(const QString &text, std::ostream *stream)
{
    *stream << '"' << text.toStdString() << '"';
}
