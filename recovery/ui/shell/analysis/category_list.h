#pragma once

#include "recovery/backup/recovery_category.h"
#include "recovery/ui/widgets/suspended_scroll_bar_list_widget.h"

#include <QStringList>

#include <optional>

class QLabel;

/// The rows of the scan page's category list, in the order of the categories' values.
struct CategoryTable {
    /// Shown before an analysis and after a reset.
    QStringList waitingIcons;
    /// Shown during and after an analysis.
    QStringList readyIcons;
    /// In the language of the moment the table is built.
    QStringList listNames;
};

/// The first `count` categories of the list, all ten for a larger count.
[[nodiscard]] CategoryTable categoryTable(int count);

/// The scan page's list of the ten categories, each row with its icon, name and record count. The scan controller
/// drives it: waiting looks before an analysis, ready looks while one runs, a count as each category answers, and the
/// highlighted current category. A press on a row tells which category the user wants to see.
class CategoryList : public SuspendedScrollBar_ListWidget
{
    Q_OBJECT

public:
    /// The categories with a row, in row order.
    static constexpr int rowCount = 10;

    explicit CategoryList(QWidget *parent = nullptr);

    /// Before an analysis and after a reset: grey texts, no counts, the waiting icons, no current category.
    void showWaiting();
    /// When the analysis starts: dark texts and the ready icons.
    void showReady();
    /// While a device backup runs rows show no hover or selection.
    void setBackupRunning(bool running);
    /// The category's count, "0" for anything below 1.
    void setCount(Recovery category, int count);
    /// Makes the category current: white texts on the selected row. The previous one gets the normal look.
    void highlight(Recovery category);
    [[nodiscard]] std::optional<Recovery> currentCategory() const { return m_current; }

    void retranslate();

signals:
    void categoryPressed(Recovery category);

private:
    enum class Look { Waiting, Normal, Highlighted };

    void addRow(int row);
    void setRowLook(int row, Look look);
    [[nodiscard]] QLabel *rowLabel(int row, const char *part) const;

    std::optional<Recovery> m_current;
};
