#pragma once

#include <QHash>
#include <QString>

/// The numbers that `uniqueFilePath` has given out within one export, by path. While it lives, a path that is asked
/// for again is looked for from the number it got last, so that an export of many files of one name looks at each
/// number once instead of at every number before it. The names stay those of a search from "(0)" on as long as only
/// the file last given out for a path is removed meanwhile, as an export that discards a failed file does.
/// Scopes nest; each counts on the thread that made it.
class ExportNameCounts
{
public:
    ExportNameCounts();
    ~ExportNameCounts();
    ExportNameCounts(const ExportNameCounts &) = delete;
    ExportNameCounts &operator=(const ExportNameCounts &) = delete;

    /// The innermost scope of this thread, or none.
    [[nodiscard]] static ExportNameCounts *current();

    /// The number from which the numbered forms of the path are looked for.
    [[nodiscard]] int firstNumber(const QString &path) const { return m_lastNumbers.value(path, 0); }
    void setLastNumber(const QString &path, int number) { m_lastNumbers.insert(path, number); }

private:
    QHash<QString, int> m_lastNumbers;
    ExportNameCounts *m_outer = nullptr;
};
