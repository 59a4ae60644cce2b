#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class DeviceLinked;
}
class AppleDevice;
class QAction;
class QActionGroup;
class QMenu;

/// An older form of the page for an attached phone: the device registry's current phone with its name, a drop-down
/// of the listed phones, its model line and picture, and a button that starts a new scan.
class DeviceLinked : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceLinked(QWidget *parent = nullptr);
    ~DeviceLinked() override;

    /// The page only calls it when the scan button is pressed.
    void connectNewScan(std::function<void()> callback);

    /// Lists a phone of the registry in the drop-down; the first one listed shows the registry's current phone.
    void addDevice(AppleDevice *device);
    /// Takes the phone off the drop-down, then shows the registry's current phone.
    void removeDevice(AppleDevice *device);
    void setSmallPicture(bool small);
    /// Shows the registry's current phone, unless it is the one shown already.
    void showCurrentDevice();
    void retranslate();

    [[nodiscard]] AppleDevice *shownDevice() const { return m_shownDevice; }

private slots:
    void onMenuDeviceSelected();

private:
    void updatePicture();
    [[nodiscard]] QAction *actionOf(const AppleDevice *device) const;

    std::unique_ptr<Ui::DeviceLinked> m_ui;
    QActionGroup *m_actionGroup = nullptr;
    QMenu *m_menu = nullptr;
    AppleDevice *m_shownDevice = nullptr;
    bool m_smallPicture = false;
};
