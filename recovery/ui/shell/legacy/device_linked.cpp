#include "recovery/ui/shell/legacy/device_linked.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "recovery/ui/shell/device/device_registry.h"
#include "ui_device_linked.h"
#include "uikit/elided_label.h"
#include "uikit/styles.h"

#include <QActionGroup>
#include <QMenu>

#include <algorithm>

namespace {

// The room the name leaves to the drop-down button, the gap before it and the label's own margins.
constexpr int nameSpacerWidth = 10;
constexpr int nameSlack = 18;
constexpr int pictureLeft = 138;
constexpr int pictureToRightSide = 40;

quintptr keyOf(const AppleDevice *device)
{
    return reinterpret_cast<quintptr>(device);
}

} // namespace

DeviceLinked::DeviceLinked(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::DeviceLinked>())
{
    m_ui->setupUi(this);
    setStyleSheet(loadStyleSheet("device_linked"));
    m_ui->btnBackup->setStyleSheet(flatButtonStyle(0, 3, greenButtonColours));
    m_actionGroup = new QActionGroup(this);
    m_actionGroup->setExclusive(true);
    m_menu = new QMenu(this);
    setMenuStyle(m_menu);
    m_ui->btnDevName->setMenu(m_menu);
    setButtonImageStyle(m_ui->btnDevName, "History", "icon_Text_drop");
    appendStyleSheet(m_ui->btnDevName, " QPushButton::menu-indicator{image:none;}");
    retranslate();
    LanguageManager::instance().addListener(this, [this] { retranslate(); });
}

DeviceLinked::~DeviceLinked() = default;

void DeviceLinked::connectNewScan(std::function<void()> callback)
{
    connect(m_ui->btnBackup, &QPushButton::clicked, this, [callback = std::move(callback)] { callback(); });
}

void DeviceLinked::retranslate()
{
    m_ui->btnBackup->setText(T("新的扫描"));
}

void DeviceLinked::addDevice(AppleDevice *device)
{
    QAction *action = m_menu->addAction(DeviceRegistry::instance().displayName(device, false));
    action->setData(QVariant::fromValue(keyOf(device)));
    action->setCheckable(true);
    m_actionGroup->addAction(action);
    connect(action, &QAction::triggered, this, &DeviceLinked::onMenuDeviceSelected);
    if (m_menu->actions().size() == 1)
        showCurrentDevice();
}

void DeviceLinked::removeDevice(AppleDevice *device)
{
    // A deleted action leaves the menu and the group by itself.
    delete actionOf(device);
    showCurrentDevice();
}

void DeviceLinked::setSmallPicture(bool small)
{
    if (small == m_smallPicture)
        return;
    m_smallPicture = small;
    updatePicture();
}

void DeviceLinked::showCurrentDevice()
{
    const DeviceRegistry &registry = DeviceRegistry::instance();
    AppleDevice *device = registry.currentDevice();
    if (device == m_shownDevice)
        return;
    if (const QString name = registry.displayName(device, true); !name.isEmpty()) {
        const int available = m_ui->wdgListDev->width() - (m_ui->btnDevName->width() + nameSpacerWidth + nameSlack);
        m_ui->lblDevName->setText(m_ui->lblDevName->fontMetrics().elidedText(name, Qt::ElideRight, available));
        m_ui->lblDevName->setToolTip(plainToolTip(name));
        m_ui->lblDevInfo->setText(registry.modelText(device));
        updatePicture();
    }
    if (QAction *action = actionOf(device))
        action->setChecked(true);
    m_shownDevice = device;
}

void DeviceLinked::updatePicture()
{
    const QPixmap picture = DeviceRegistry::instance().modelPixmap(m_smallPicture);
    // Without a picture of the model the card keeps its size, so that the name and the button stay visible.
    if (picture.isNull())
        return;
    const QSize size = picture.size() / picture.devicePixelRatio();
    m_ui->wdgLinkedDev->setFixedSize(2 * (size.width() + pictureLeft), size.height());
    m_ui->lblDevFace->setGeometry(pictureLeft, 0, size.width(), size.height());
    m_ui->lblDevFace->setPixmap(picture);
    m_ui->widgetFRight->setGeometry(pictureLeft + size.width() + pictureToRightSide, 0, m_ui->widgetFRight->width(),
                                    size.height());
}

void DeviceLinked::onMenuDeviceSelected()
{
    const auto *action = qobject_cast<QAction *>(sender());
    auto *device = action ? reinterpret_cast<AppleDevice *>(action->data().value<quintptr>()) : nullptr;
    if (device && DeviceRegistry::instance().select(device))
        showCurrentDevice();
}

QAction *DeviceLinked::actionOf(const AppleDevice *device) const
{
    const QList<QAction *> actions = m_menu->actions();
    const auto found = std::ranges::find_if(
        actions, [key = keyOf(device)](const QAction *action) { return action->data().value<quintptr>() == key; });
    return found == actions.end() ? nullptr : *found;
}
