#include "recovery/ui/shell/home/dev_linked.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/shell/device/device_registry.h"
#include "ui_dev_linked.h"
#include "uikit/elided_label.h"
#include "uikit/styles.h"

#include <QMenu>
#include <QPainter>
#include <QWidgetAction>

#include <algorithm>

namespace {

/// Names and model lines are cut to this width, on the card and in the drop-down.
constexpr int textRoom = 140;
constexpr QSize entrySize(260, 62);
// The entry's lines are painted from its left edge; the blanks keep them clear of the kind's icon.
const QString entryIndent(12, QLatin1Char(' '));
/// Where the drop-down opens, from the card's top left corner (the page's own top is added).
constexpr QPoint menuOffset(-10, 30);

/// The entry's kind, "phone" or "pad", fixed when it is made.
constexpr const char *kindProperty = "kind";

struct CategoryLabel {
    const char *objectName;
    const char *text;
};

constexpr CategoryLabel categoryLabels[] = {
    {"lblTxt1", T_NOOP("照片")},   {"lblTxt2", T_NOOP("视频")},     {"lblTxt3", T_NOOP("语音备忘录")},
    {"lblTxt4", T_NOOP("通讯录")}, {"lblTxt5", T_NOOP("通话记录")}, {"lblTxt6", T_NOOP("日历")},
    {"lblTxt7", T_NOOP("备忘录")}, {"lblTxt8", T_NOOP("提醒事项")}, {"lblTxt9", T_NOOP("Safari书签")},
    {"lblTxt10", T_NOOP("微信")},
};

/// The painted lines of an entry: the name above the model line, in 11 and 9 points.
struct EntryLine {
    int pointSize;
    int baseline;
    QColor normal;
    QColor selected;
};

/// The style of an entry button, normal or selected.
struct EntryLook {
    const char *picture;
    const char *text;
    const char *background;
};

constexpr EntryLook normalEntryLook{"normal", "rgb(43,43,43)", "white"};
constexpr EntryLook selectedEntryLook{"selected", "rgb(38,154,243)", "rgb(227,242,252)"};

constexpr EntryLine nameLine{11, 29, Palette::ink, Palette::accent};
constexpr EntryLine modelLine{9, 45, Palette::faint, QColor(122, 198, 255)};

// A phone whose model is not known yet is drawn as a phone, as its card draws it.
QString kindOf(const QString &model)
{
    return model.contains(QLatin1String("iPad")) ? QStringLiteral("pad") : QStringLiteral("phone");
}

QString identityText(const AppleDevice *device)
{
    return QString::number(reinterpret_cast<quintptr>(device));
}

AppleDevice *deviceOf(const QAction *entry)
{
    return reinterpret_cast<AppleDevice *>(entry->data().value<quintptr>());
}

DevLinkedListBtn *buttonOf(const QAction *entry)
{
    const auto *widgetAction = qobject_cast<const QWidgetAction *>(entry);
    return widgetAction ? qobject_cast<DevLinkedListBtn *>(widgetAction->defaultWidget()) : nullptr;
}

QAction *entryOf(const QMenu *menu, const AppleDevice *device)
{
    const QList<QAction *> entries = menu->actions();
    const auto found = std::ranges::find(entries, device, deviceOf);
    return found == entries.end() ? nullptr : *found;
}

/// Makes the first listed phone that the registry still holds current, unless the current one is listed. True when
/// the current phone changed.
bool selectListedDevice(const QMenu *menu)
{
    DeviceRegistry &registry = DeviceRegistry::instance();
    if (menu->actions().isEmpty() || entryOf(menu, registry.currentDevice()))
        return false;
    // The registry makes its first remaining phone current, which may be one that never became trusted.
    return std::ranges::any_of(
        menu->actions(), [&registry](const QAction *entry) { return registry.select(deviceOf(entry)).has_value(); });
}

void setEntryLook(DevLinkedListBtn *entry, bool selected)
{
    entry->setStyleSheet(DevLinked::entryStyleSheet(entry->property(kindProperty).toString(), selected));
    entry->setSelected(selected);
}

void setArrowStyle(QPushButton *button)
{
    setButtonImageStyle(button, "Res/UI/Main", "icon-arrow_dropdown");
}

void drawLine(QPainter &painter, const EntryLine &line, bool selected, const QString &text)
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPointSize(line.pointSize);
    painter.setFont(font);
    painter.setPen(selected ? line.selected : line.normal);
    painter.drawText(QPoint(0, line.baseline), text);
}

} // namespace

DevLinkedListBtn::DevLinkedListBtn(QWidget *parent) : QPushButton(parent) {}

void DevLinkedListBtn::setLines(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() != 2)
        return;
    m_firstLine = lines[0];
    m_secondLine = lines[1];
    update();
}

void DevLinkedListBtn::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void DevLinkedListBtn::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (m_firstLine.isEmpty() || m_secondLine.isEmpty())
        return;
    QPainter painter(this);
    drawLine(painter, nameLine, m_selected, m_firstLine);
    drawLine(painter, modelLine, m_selected, m_secondLine);
}

DevLinked::DevLinked(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::DevLinked>())
{
    m_ui->setupUi(this);
    init();
}

DevLinked::~DevLinked() = default;

void DevLinked::init()
{
    hide();
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(loadStyleSheet("dev_linked"));
    setArrowStyle(m_ui->btnDevList);

    m_menu = new QMenu(this);
    m_menu->setWindowFlag(Qt::NoDropShadowWindowHint);
    m_menu->setStyleSheet(loadStyleSheet("dev_linked_menu"));

    retranslateTexts();
    LanguageManager::instance().addListener(this, [this] { retranslateTexts(); });
}

void DevLinked::retranslateTexts()
{
    m_ui->lblReady->setText(T("准备恢复您的数据"));
    m_ui->lblTxt->setText(T("深度扫描设备残余数据，专业的数据恢复。"));
    m_ui->btnScan->setText("  " + T("立即扫描") + "  ");
    for (const CategoryLabel &label : categoryLabels)
        findChild<QLabel *>(label.objectName)->setText(T(label.text));
}

void DevLinked::setCallbacks(std::function<void()> listEmptyCallback, std::function<int()> scanCallback)
{
    m_listEmptyCallback = std::move(listEmptyCallback);
    m_scanCallback = std::move(scanCallback);
}

QString DevLinked::entryStyleSheet(const QString &kind, bool selected)
{
    const EntryLook &look = selected ? selectedEntryLook : normalEntryLook;
    // The icon is the background, drawn once at the left of the content; the painted lines stand right of it.
    return QStringLiteral("QPushButton{border:none;text-align:left;margin:3px 0px;padding-left:10px;"
                          "font-size:14px;font-family:\"Microsoft YaHei\";"
                          "background-image:url(\":/Res/UI/Main/icon_equipment_%1_%2.png\");"
                          "background-repeat:no-repeat;background-position:left center;background-origin:content;"
                          "color:%3;background-color:%4;}"
                          "QPushButton:hover{color:%3;background-color:rgb(227,242,252);}")
        .arg(kind, QLatin1String(look.picture), QLatin1String(look.text), QLatin1String(look.background));
}

void DevLinked::addDevice(AppleDevice *device)
{
    // A phone is listed once, so that its removal leaves no entry behind; one announced again shows what was read
    // of it since.
    if (const QAction *entry = entryOf(m_menu, device)) {
        describeEntry(buttonOf(entry), device);
        if (device == m_shownDevice) {
            m_shownDevice = nullptr;
            refreshCurrentDevice();
        }
        return;
    }
    addMenuEntry(device);
    if (m_menu->actions().size() == 1)
        refreshCurrentDevice();
    m_hasDevices = true;
}

void DevLinked::describeEntry(DevLinkedListBtn *button, AppleDevice *device)
{
    const DeviceRegistry &registry = DeviceRegistry::instance();
    const QString model = registry.modelText(device);
    button->setProperty(kindProperty, kindOf(model));
    setEntryLook(button, button == selectedEntry);
    button->ensurePolished();
    const QFontMetrics metrics = button->fontMetrics();
    button->setLines(entryIndent + metrics.elidedText(registry.displayName(device, true), Qt::ElideRight, textRoom) +
                     '\n' + entryIndent + metrics.elidedText(model, Qt::ElideRight, textRoom));
}

void DevLinked::addMenuEntry(AppleDevice *device)
{
    auto *action = new QWidgetAction(m_menu);
    auto *button = new DevLinkedListBtn();
    button->setFixedSize(entrySize);
    // Its kind first: the selected look names the picture of that kind.
    describeEntry(button, device);
    if (!selectedEntry) {
        DeviceRegistry::instance().select(device);
        markSelected(button);
    }

    button->setObjectName(identityText(device));
    connect(button, &QPushButton::clicked, this, &DevLinked::on_menuDevList_clicked);
    action->setDefaultWidget(button);
    action->setData(QVariant::fromValue(reinterpret_cast<quintptr>(device)));
    m_menu->addAction(action);
}

void DevLinked::removeDevice(AppleDevice *device)
{
    if (QAction *entry = entryOf(m_menu, device)) {
        if (buttonOf(entry) == selectedEntry)
            selectedEntry = nullptr;
        m_menu->removeAction(entry);
        // The menu may be open in a nested event loop; the action takes its button with it.
        entry->deleteLater();
    }
    // The address of a freed phone can come back with another one, whose card must then be drawn anew.
    if (device == m_shownDevice)
        m_shownDevice = nullptr;
    selectListedDevice(m_menu);
    refreshCurrentDevice();
}

void DevLinked::refreshCurrentDevice()
{
    const DeviceRegistry &registry = DeviceRegistry::instance();
    AppleDevice *current = registry.currentDevice();
    if (current != m_shownDevice) {
        if (const QString name = registry.displayName(current, true); !name.isEmpty())
            showOnCard(current, name);
        m_shownDevice = current;
    }
    if (m_menu->actions().isEmpty()) {
        m_hasDevices = false;
        if (m_listEmptyCallback)
            m_listEmptyCallback();
    }
}

void DevLinked::showOnCard(AppleDevice *device, const QString &name)
{
    const DeviceRegistry &registry = DeviceRegistry::instance();
    QLabel *nameLabel = m_ui->lblDevName;
    nameLabel->ensurePolished();
    nameLabel->setText(nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, textRoom));
    nameLabel->setToolTip(plainToolTip(name));

    const QAction *entry = entryOf(m_menu, device);
    markSelected(entry ? buttonOf(entry) : nullptr);
    m_ui->lblDevInfo->setText(registry.modelText(device));
    m_ui->lblPhone->setStyleSheet(QStringLiteral("border-image:url(\":/Res/UI/Device/手机、平板-切图/%1.png\");")
                                      .arg(registry.modelImageName(device, false)));
}

void DevLinked::on_btnDevList_clicked()
{
    m_menu->exec(m_ui->widget->mapToGlobal(QPoint(menuOffset.x(), y() + menuOffset.y())));
    // The arrow keeps the look of the press that opened the menu until its style is set anew.
    setArrowStyle(m_ui->btnDevList);
}

void DevLinked::on_menuDevList_clicked()
{
    auto *chosen = qobject_cast<DevLinkedListBtn *>(sender());
    if (!chosen)
        return;
    markSelected(chosen);
    bool isNumber = false;
    const quintptr identity = chosen->objectName().toULongLong(&isNumber);
    if (isNumber && identity != 0 && DeviceRegistry::instance().select(reinterpret_cast<AppleDevice *>(identity)))
        refreshCurrentDevice();
    m_menu->hide();
}

void DevLinked::on_btnScan_clicked()
{
    if (selectListedDevice(m_menu))
        refreshCurrentDevice();
    m_shownDevice = DeviceRegistry::instance().currentDevice();
    if (m_shownDevice)
        setScanEventMode(0);
    if (m_scanCallback)
        m_scanCallback();
}

void DevLinked::markSelected(DevLinkedListBtn *entry)
{
    if (selectedEntry && selectedEntry != entry)
        setEntryLook(selectedEntry, false);
    selectedEntry = entry;
    if (entry)
        setEntryLook(entry, true);
}
