#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class MainFunc;
}
class QListWidgetItem;
class QPushButton;

/// True while the home pane's scanning entry is chosen, false while its history entry is. The main window reads it to
/// decide whether an arriving or leaving phone changes the right side of the home page.
inline bool scanningTabSelected = true;

/// The left column of the home page: the product's logo and name over two entries, scanning and history. Choosing an
/// entry records it in `scanningTabSelected` and runs the callback that the main window installed for it, also when
/// the entry was already chosen.
class MainFunc : public QWidget
{
    Q_OBJECT

public:
    explicit MainFunc(QWidget *parent = nullptr);
    ~MainFunc() override;

    void setCallbacks(std::function<void()> scanningCallback, std::function<void()> historyCallback);

    // Connected by hand: their names match no widget of the form.
    void on_btnFrist_clicked();
    void on_btnSecond_clicked();
    void onLstReleaseItem(QListWidgetItem *item);

private:
    enum Entry { Scanning, History };

    void addEntry(const char *text, const QString &iconKey);
    void choose(Entry entry);
    void retranslateTexts();
    [[nodiscard]] QPushButton *entryButton(Entry entry) const;

    std::unique_ptr<Ui::MainFunc> m_ui;
    std::function<void()> m_scanningCallback;
    std::function<void()> m_historyCallback;
};
