#pragma once

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class DevLinked;
}
class AppleDevice;
class QMenu;

/// One entry of the device page's drop-down: a button that paints the phone's name and model line itself.
class DevLinkedListBtn : public QPushButton
{
    Q_OBJECT

public:
    explicit DevLinkedListBtn(QWidget *parent = nullptr);

    /// Takes "first\nsecond"; any other number of lines leaves the lines as they were.
    void setLines(const QString &text);
    void setSelected(bool selected);

    [[nodiscard]] QString firstLine() const { return m_firstLine; }
    [[nodiscard]] QString secondLine() const { return m_secondLine; }
    [[nodiscard]] bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_firstLine;
    QString m_secondLine;
    bool m_selected = false;
};

/// The home page while at least one trusted phone is attached: the current phone's card with the drop-down of all
/// attached phones, the ten categories a scan covers, and the scan button. The main window feeds it arrivals and
/// removals and decides when it shows.
class DevLinked : public QWidget
{
    Q_OBJECT

public:
    explicit DevLinked(QWidget *parent = nullptr);
    ~DevLinked() override;

    /// Both must be set before the first phone arrives: the first runs when the drop-down becomes empty, the second
    /// when the scan button is pressed.
    void setCallbacks(std::function<void()> listEmptyCallback, std::function<int()> scanCallback);

    /// Lists a trusted phone of the device registry; the first one listed becomes the current phone.
    void addDevice(AppleDevice *device);
    /// Takes the phone off the list, then shows whatever phone the list now selects.
    void removeDevice(AppleDevice *device);
    /// Shows the registry's current phone on the card.
    void refreshCurrentDevice();

    [[nodiscard]] bool hasDevices() const { return m_hasDevices; }
    /// The phone the card shows; null when none.
    [[nodiscard]] AppleDevice *shownDevice() const { return m_shownDevice; }

    /// The style of an entry button of the kind "phone" or "pad".
    [[nodiscard]] static QString entryStyleSheet(const QString &kind, bool selected);

private slots:
    void on_btnDevList_clicked();
    void on_btnScan_clicked();

private:
    /// Connected to every entry button by hand: as a slot its name would send the form's automatic connection looking
    /// for a child of that name.
    void on_menuDevList_clicked();
    void init();
    void retranslateTexts();
    void addMenuEntry(AppleDevice *device);
    /// The entry's name, model and kind of phone, as the registry has them now.
    void describeEntry(DevLinkedListBtn *button, AppleDevice *device);
    void showOnCard(AppleDevice *device, const QString &name);
    /// Draws the entry as selected and the one selected before as normal; null leaves none selected.
    void markSelected(DevLinkedListBtn *entry);

    std::unique_ptr<Ui::DevLinked> m_ui;
    QMenu *m_menu = nullptr;
    DevLinkedListBtn *selectedEntry = nullptr;
    bool m_hasDevices = false;
    AppleDevice *m_shownDevice = nullptr;
    std::function<void()> m_listEmptyCallback;
    std::function<int()> m_scanCallback;
};
