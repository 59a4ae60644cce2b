#include "common/language_manager.h"
#include "recovery/scan/device/mobile_device.h"
#include "recovery/scan/scan_facade.h"
#include "recovery/ui/shell/device/device_registry.h"
#include "recovery/ui/shell/home/dev_linked.h"
#include "recovery/ui/shell/messages/window_message.h"
#include "tests/support/widgets.h"
#include "tools/fake_phone/usbmux_daemon.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

/// The main window's part in the device page: trusted phones are listed as they arrive, every removal is passed on
/// and its reference released.
class PhoneHost : public QObject
{
public:
    PhoneHost() : m_daemon(m_folder.path("usbmuxd"))
    {
        m_daemon.start();
        setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + m_folder.path("usbmuxd")).c_str(), 1);
        setWindowMessageTarget(this);
        page.setCallbacks([this] { ++listEmptied; }, [this] { return ++scans; });
        window.resize(790, 668);
        page.setParent(&window);
        page.show();
        window.show();
        if (!DeviceRegistry::instance().initDeviceLibrary())
            throw std::runtime_error("The device layer did not start");
    }

    ~PhoneHost() override
    {
        page.setParent(nullptr);
        scanShutdown();
        setWindowMessageTarget(nullptr);
        DeviceRegistry::instance().clear();
    }

    /// Plugs a phone in and returns the page's identity of it once the page has had its arrival.
    AppleDevice *plugIn(fake_phone::PhoneSettings settings)
    {
        const size_t known = arrived.size();
        m_numbers[settings.udid] = m_daemon.attach(std::make_shared<fake_phone::FakePhone>(settings));
        if (!waitUntil([&] { return arrived.size() > known; }))
            throw std::runtime_error("The phone did not arrive");
        return arrived.back();
    }

    void unplug(const std::string &udid)
    {
        const size_t known = removed.size();
        m_daemon.detach(m_numbers.at(udid));
        if (!waitUntil([&] { return removed.size() > known; }))
            throw std::runtime_error("The phone did not go");
    }

    bool event(QEvent *event) override
    {
        if (event->type() != WindowMessage::eventType())
            return QObject::event(event);
        auto *message = static_cast<WindowMessage *>(event);
        if (message->id == WM_DEVICE_ADDED) {
            if (message->device->connectState() == Connected)
                page.addDevice(message->device);
            arrived.push_back(message->device);
        } else if (message->id == WM_DEVICE_REMOVED) {
            page.removeDevice(message->device);
            removed.push_back(message->device);
            message->device->decRef();
        }
        return true;
    }

    QWidget window;
    DevLinked page;
    int listEmptied = 0;
    int scans = 0;
    std::vector<AppleDevice *> arrived;
    std::vector<AppleDevice *> removed;

private:
    TempFolder m_folder;
    fake_phone::UsbmuxDaemon m_daemon;
    std::map<std::string, int> m_numbers;
};

fake_phone::PhoneSettings phone(const std::string &name, const std::string &udid, const std::string &type,
                                const std::string &serial = "F2LZK0AAN72J")
{
    fake_phone::PhoneSettings settings;
    settings.deviceName = name;
    settings.udid = udid;
    settings.productType = type;
    settings.serialNumber = serial;
    return settings;
}

const std::string firstUdid = "00008030-00000000000000A1";
const std::string secondUdid = "00008030-00000000000000B2";
const std::string thirdUdid = "00008030-00000000000000C3";

QMenu *menuOf(const DevLinked &page)
{
    return page.findChild<QMenu *>();
}

DevLinkedListBtn *entry(const DevLinked &page, const AppleDevice *device)
{
    return menuOf(page)->findChild<DevLinkedListBtn *>(QString::number(reinterpret_cast<quintptr>(device)));
}

QString cardText(const DevLinked &page, const char *label)
{
    return child<QLabel>(&page, label)->text();
}

bool cardShowsPicture(const DevLinked &page, const QString &picture)
{
    return child<QLabel>(&page, "lblPhone")->styleSheet().contains("/" + picture + ".png");
}

/// Opens the drop-down and, once it shows, hands it to `choose`.
void openDropDown(DevLinked &page, const std::function<void(QMenu *)> &choose)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || menu->property("answered").toBool())
            return;
        menu->setProperty("answered", true);
        QMetaObject::invokeMethod(
            menu,
            [&choose, menu = QPointer(menu)] {
                if (menu)
                    choose(menu);
            },
            Qt::QueuedConnection);
    });
    poll.start(10);
    click(child<QPushButton>(&page, "btnDevList"));
}

} // namespace

TEST(DevicePage, TheFirstPhoneIsShownAndTheMenuChoosesAnother)
{
    PhoneHost host;
    EXPECT_FALSE(host.page.hasDevices());
    AppleDevice *first = host.plugIn(phone("小明的 iPhone", firstUdid, "iPhone13,2"));
    EXPECT_TRUE(host.page.hasDevices());
    EXPECT_EQ(host.page.shownDevice(), first);
    EXPECT_EQ(DeviceRegistry::instance().currentDevice(), first);
    EXPECT_EQ(cardText(host.page, "lblDevName"), "小明的 iPhone");
    EXPECT_EQ(cardText(host.page, "lblDevInfo"), "iPhone 12,  iOS 15.4.1");
    EXPECT_TRUE(cardShowsPicture(host.page, "iPhone 12 Pro"));
    EXPECT_TRUE(entry(host.page, first)->isSelected());
    EXPECT_EQ(entry(host.page, first)->firstLine().trimmed(), "小明的 iPhone");
    EXPECT_EQ(entry(host.page, first)->secondLine().trimmed(), "iPhone 12,  iOS 15.4.1");
    saveScreenshot(&host.window, "device_page_one_phone");

    // An iPad without a name: listed by its serial number, with the pad's icon, and not selected.
    AppleDevice *second = host.plugIn(phone("", secondUdid, "iPad6,3", "DMPVK1A2HP9X"));
    EXPECT_EQ(menuOf(host.page)->actions().size(), 2);
    EXPECT_FALSE(entry(host.page, second)->isSelected());
    EXPECT_EQ(entry(host.page, second)->firstLine().trimmed(), "DMPVK1A2HP9X");
    EXPECT_TRUE(entry(host.page, second)->styleSheet().contains("icon_equipment_pad_normal.png"));
    EXPECT_TRUE(entry(host.page, first)->styleSheet().contains("icon_equipment_phone_selected.png"));
    EXPECT_EQ(host.page.shownDevice(), first);
    EXPECT_EQ(cardText(host.page, "lblDevName"), "小明的 iPhone");

    openDropDown(host.page, [&](QMenu *menu) {
        saveScreenshot(menu, "device_page_drop_down");
        click(entry(host.page, second));
    });
    EXPECT_FALSE(menuOf(host.page)->isVisible());
    EXPECT_TRUE(entry(host.page, second)->isSelected());
    EXPECT_FALSE(entry(host.page, first)->isSelected());
    EXPECT_TRUE(entry(host.page, first)->styleSheet().contains("icon_equipment_phone_normal.png"));
    EXPECT_EQ(DeviceRegistry::instance().currentDevice(), second);
    EXPECT_EQ(host.page.shownDevice(), second);
    EXPECT_EQ(cardText(host.page, "lblDevName"), "DMPVK1A2HP9X");
    EXPECT_TRUE(cardText(host.page, "lblDevInfo").startsWith("iPad"));
    EXPECT_TRUE(cardShowsPicture(host.page, "10.5 iPad Pro"));
    saveScreenshot(&host.window, "device_page_ipad");

    click(child<QPushButton>(&host.page, "btnScan"));
    EXPECT_EQ(host.scans, 1);
    EXPECT_EQ(host.page.shownDevice(), second);
}

// Each entry is drawn with the picture of its own kind of device from the first: never with one of no kind.
TEST(DevicePage, EveryEntryIsDrawnWithAPictureThatExists)
{
    QStringList missing;
    {
        const MessagesContaining caught(QStringLiteral("Could not create pixmap"));
        PhoneHost host;
        host.plugIn(phone("小明的 iPhone", firstUdid, "iPhone13,2"));
        host.plugIn(phone("", secondUdid, "iPad6,3", "DMPVK1A2HP9X"));
        QCoreApplication::processEvents();
        missing = caught.texts();
    }
    EXPECT_EQ(missing, QStringList());
}

TEST(DevicePage, RemovingTheShownPhoneShowsTheFirstListedOne)
{
    PhoneHost host;
    host.plugIn(phone("First", firstUdid, "iPhone12,1"));
    // A phone that never trusted this computer: in the registry, never on the page.
    fake_phone::PhoneSettings untrusted = phone("Untrusted", secondUdid, "iPhone12,1");
    untrusted.trusted = false;
    AppleDevice *stranger = host.plugIn(untrusted);
    AppleDevice *third = host.plugIn(phone("Third", thirdUdid, "iPad6,3"));
    ASSERT_EQ(menuOf(host.page)->actions().size(), 2);
    ASSERT_FALSE(entry(host.page, stranger));

    host.unplug(firstUdid);
    EXPECT_EQ(menuOf(host.page)->actions().size(), 1);
    EXPECT_EQ(DeviceRegistry::instance().currentDevice(), third);
    EXPECT_EQ(host.page.shownDevice(), third);
    EXPECT_EQ(cardText(host.page, "lblDevName"), "Third");
    EXPECT_TRUE(entry(host.page, third)->isSelected());
    EXPECT_TRUE(host.page.hasDevices());
    EXPECT_EQ(host.listEmptied, 0);

    click(child<QPushButton>(&host.page, "btnScan"));
    EXPECT_EQ(host.page.shownDevice(), third);
}

TEST(DevicePage, RemovingTheLastPhoneEmptiesTheListOnceAndANewOneIsCurrentAgain)
{
    PhoneHost host;
    host.plugIn(phone("Only", firstUdid, "iPhone12,1"));
    host.unplug(firstUdid);
    EXPECT_TRUE(menuOf(host.page)->actions().isEmpty());
    EXPECT_FALSE(host.page.hasDevices());
    EXPECT_EQ(host.listEmptied, 1);
    EXPECT_EQ(host.page.shownDevice(), nullptr);

    AppleDevice *again = host.plugIn(phone("Again", secondUdid, "iPhone8,4"));
    EXPECT_TRUE(host.page.hasDevices());
    EXPECT_TRUE(entry(host.page, again)->isSelected());
    EXPECT_EQ(DeviceRegistry::instance().currentDevice(), again);
    EXPECT_EQ(cardText(host.page, "lblDevName"), "Again");
    EXPECT_TRUE(cardShowsPicture(host.page, "iPhone 5"));
    EXPECT_EQ(host.listEmptied, 1);
}

TEST(DevicePage, ALongNameIsCutWithItsWholeTextAsPlainToolTip)
{
    PhoneHost host;
    const std::string name = "<b>Lily</b>'s iPhone with a name far too long for the card";
    AppleDevice *device = host.plugIn(phone(name, firstUdid, "iPhone12,1"));
    const QLabel *label = child<QLabel>(&host.page, "lblDevName");
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), 140);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->toolTip().contains(QString::fromStdString(name).toHtmlEscaped()));
    EXPECT_TRUE(entry(host.page, device)->firstLine().endsWith(QChar(0x2026)));
    saveScreenshot(&host.window, "device_page_long_name");
}

TEST(DevicePage, TextsFollowTheLanguage)
{
    DevLinked page;
    EXPECT_EQ(child<QPushButton>(&page, "btnScan")->text(), "  Scan now  ");
    EXPECT_EQ(child<QLabel>(&page, "lblTxt9")->text(), "Safari Bookmarks");
    useLanguage(LanguageType::ChineseSimplified);
    EXPECT_EQ(child<QLabel>(&page, "lblReady")->text(), "准备恢复您的数据");
    EXPECT_EQ(child<QLabel>(&page, "lblTxt3")->text(), "语音备忘录");
}

TEST(DevicePageEntry, TakesExactlyTwoLines)
{
    const struct {
        const char *text;
        const char *first;
        const char *second;
    } cases[] = {
        {"name\nmodel", "name", "model"},
        {"\nmodel", "", "model"},
        {"one line", "before", "lines"},
        {"a\nb\nc", "before", "lines"},
    };
    for (const auto &[text, first, second] : cases) {
        DevLinkedListBtn button;
        button.setLines("before\nlines");
        button.setLines(text);
        EXPECT_EQ(button.firstLine(), first) << text;
        EXPECT_EQ(button.secondLine(), second) << text;
        EXPECT_TRUE(button.text().isEmpty());
    }
}
