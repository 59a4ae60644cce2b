#include "common/language_manager.h"
#include "ios_device/kestra.h"
#include "recovery/scan/device/mobile_device.h"
#include "recovery/scan/scan_facade.h"
#include "recovery/ui/shell/device/device_registry.h"
#include "recovery/ui/shell/device/sync_flag.h"
#include "recovery/ui/shell/legacy/delete_files_with_progress_dlg.h"
#include "recovery/ui/shell/legacy/device_linked.h"
#include "recovery/ui/shell/legacy/device_unlnk.h"
#include "recovery/ui/shell/legacy/guide_dialog.h"
#include "recovery/ui/shell/messages/window_message.h"
#include "recovery/ui/widgets/testlist.h"
#include "tests/support/widgets.h"
#include "tools/fake_phone/usbmux_daemon.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

/// The main window's stand-in for the device layer's reports.
class MessageSink : public QObject
{
public:
    MessageSink() { setWindowMessageTarget(this); }
    ~MessageSink() override { setWindowMessageTarget(nullptr); }

    bool event(QEvent *event) override
    {
        if (event->type() != WindowMessage::eventType())
            return QObject::event(event);
        auto *message = static_cast<WindowMessage *>(event);
        if (message->id == WM_DEVICE_ADDED)
            added.push_back(message->device);
        if (message->id == WM_RUN_ON_UI)
            message->request->answer(message->value);
        if (message->id == WM_DEVICE_REMOVED)
            message->device->decRef();
        return true;
    }

    std::vector<AppleDevice *> added;
};

/// Keeps the addresses that the program asks the desktop to open.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }

    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

fake_phone::PhoneSettings phone(const std::string &name, const std::string &udid)
{
    fake_phone::PhoneSettings settings;
    settings.deviceName = name;
    settings.udid = udid;
    settings.productType = "iPhone13,2";
    return settings;
}

/// Every resource picture that a widget's style sheets name exists.
void expectStylePicturesExist(const QWidget *widget)
{
    static const QRegularExpression address(R"(url\(\"?(:[^")]+)\"?\))");
    QList<const QWidget *> widgets{widget};
    for (const QWidget *child : widget->findChildren<QWidget *>())
        widgets.append(child);
    for (const QWidget *each : widgets) {
        for (auto match = address.globalMatch(each->styleSheet()); match.hasNext();) {
            const QString path = match.next().captured(1);
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        }
    }
}

} // namespace

TEST(OlderDevicePage, ShowsTheCurrentPhoneSwitchesByMenuAndStartsAScan)
{
    const TempFolder folder;
    const std::string socket = folder.path("usbmuxd");
    fake_phone::UsbmuxDaemon daemon(socket);
    daemon.start();
    setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + socket).c_str(), 1);
    MessageSink window;
    DeviceRegistry &registry = DeviceRegistry::instance();
    const QString longName = "A phone <b>whose</b> name is far too long for the card of the page 0123456789";
    daemon.attach(std::make_shared<fake_phone::FakePhone>(phone("小明的 iPhone", "00008030-00000000000000A1")));
    ASSERT_TRUE(registry.initDeviceLibrary());
    ASSERT_TRUE(waitUntil([&] { return window.added.size() == 1; }));
    daemon.attach(std::make_shared<fake_phone::FakePhone>(phone(longName.toStdString(), "00008030-00000000000000B2")));
    ASSERT_TRUE(waitUntil([&] { return window.added.size() == 2; }));
    AppleDevice *first = window.added[0];
    AppleDevice *second = window.added[1];
    ASSERT_EQ(registry.currentDevice(), first);

    QWidget host;
    host.resize(1000, 630);
    auto *page = new DeviceLinked(&host);
    page->resize(host.size());
    host.show();
    int scans = 0;
    page->connectNewScan([&] { ++scans; });
    auto *name = child<QLabel>(page, "lblDevName");
    auto *info = child<QLabel>(page, "lblDevInfo");
    const QSize cardSize = child<QWidget>(page, "wdgLinkedDev")->size();
    QMenu *menu = child<QPushButton>(page, "btnDevName")->menu();
    ASSERT_TRUE(menu);

    page->addDevice(first);
    page->addDevice(second);
    EXPECT_EQ(page->shownDevice(), first);
    EXPECT_EQ(name->text(), "小明的 iPhone");
    EXPECT_EQ(shownToolTip(name->toolTip()), "小明的 iPhone");
    EXPECT_EQ(info->text(), "iPhone 12,  iOS 15.4.1");
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), longName + " ( iPhone 12 )");
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    saveScreenshot(&host, "older_device_page");

    menu->actions()[1]->trigger();
    EXPECT_EQ(registry.currentDevice(), second);
    EXPECT_EQ(page->shownDevice(), second);
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    EXPECT_LT(name->text().size(), longName.size());
    EXPECT_EQ(shownToolTip(name->toolTip()), longName) << "the phone's name is shown as it is";
    EXPECT_TRUE(menu->actions()[1]->isChecked());

    click(child<QPushButton>(page, "btnBackup"));
    EXPECT_EQ(scans, 1);

    page->removeDevice(first);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), longName + " ( iPhone 12 )");
    page->removeDevice(nullptr);
    EXPECT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(page->shownDevice(), second);

    // No picture of the model, as for a device that the registry no longer holds: the card keeps its size, and with
    // it the name and the button.
    registry.clear();
    ASSERT_TRUE(DeviceRegistry::instance().modelPixmap(true).isNull());
    page->setSmallPicture(true);
    EXPECT_EQ(child<QWidget>(page, "wdgLinkedDev")->size(), cardSize);
    EXPECT_TRUE(name->isVisible());
    EXPECT_TRUE(child<QPushButton>(page, "btnBackup")->isVisible());

    scanShutdown();
}

TEST(OlderDevicePage, EveryPageFollowsTheLanguage)
{
    QWidget host;
    auto *linked = new DeviceLinked(&host);
    auto *other = new DeviceLinked(&host);
    auto *unlinked = new DeviceUnlnk(&host);
    auto *otherUnlinked = new DeviceUnlnk(&host);
    {
        DeviceLinked gone(&host);
        DeviceUnlnk alsoGone(&host);
    }
    useLanguage(LanguageType::English);
    EXPECT_EQ(child<QPushButton>(linked, "btnBackup")->text(), "New scan");
    EXPECT_EQ(child<QLabel>(unlinked, "lblDevice")->text(), "Connect your iOS device with a cable");
    useLanguage(LanguageType::German);
    for (const DeviceLinked *page : {linked, other})
        EXPECT_EQ(child<QPushButton>(page, "btnBackup")->text(), "Neuer Scan");
    for (const DeviceUnlnk *page : {unlinked, otherUnlinked})
        EXPECT_EQ(child<QLabel>(page, "lblDevice")->text(), "Verbinden Sie Ihr iOS-Gerät mit einem Kabel");
}

TEST(OlderDevicePage, WithoutAPhoneItShowsTheHintAndOpensTheHelp)
{
    OpenedUrls opened;
    QWidget host;
    host.resize(1000, 630);
    auto *page = new DeviceUnlnk(&host);
    page->resize(host.size());
    host.show();
    EXPECT_EQ(child<QLabel>(page, "lblDevice")->text(), "Connect your iOS device with a cable");
    EXPECT_EQ(child<QLabel>(page, "lblHint")->text(),
              "WeChat chats can be recovered, with their texts, voice messages, pictures and more.");
    EXPECT_FALSE(child<QLabel>(page, "label")->pixmap(Qt::ReturnByValue).isNull());
    expectStylePicturesExist(page);
    saveScreenshot(&host, "older_no_device_page");

    click(child<QPushButton>(page, "btnLinkHelp"));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_TRUE(opened.urls[0].isLocalFile()) << opened.urls[0].toString().toStdString();
}

TEST(OlderGuide, OpensOnTheFirstWayAndSwitchesByItsDots)
{
    QPointer<GuideDialog> guide = new GuideDialog;
    guide->show();
    auto *pages = child<QStackedWidget>(guide, "stackedWidget");
    auto *firstDot = child<QPushButton>(guide, "btnGuide1");
    auto *secondDot = child<QPushButton>(guide, "btnGuide2");
    const auto selected = [](const QPushButton *dot) { return dot->styleSheet().contains("icon_Selected.png"); };
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(selected(firstDot));
    EXPECT_FALSE(selected(secondDot));
    EXPECT_EQ(child<QLabel>(guide, "lblTxt1")->text(), "Way 1: Recover straight from a connected device");
    EXPECT_EQ(child<QLabel>(guide, "lblTxt2")->text(),
              "The first scan of a device may take a while. Please be patient.");
    EXPECT_EQ(child<QLabel>(guide, "lblTxt2_2")->text(), "Recover data quickly from the results of an earlier scan");
    EXPECT_TRUE(guide->testAttribute(Qt::WA_ShowModal));
    expectStylePicturesExist(guide);
    saveScreenshot(guide, "older_guide_first_way");

    click(secondDot);
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_TRUE(selected(secondDot));
    EXPECT_FALSE(selected(firstDot));
    saveScreenshot(guide, "older_guide_second_way");
    click(firstDot);
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(selected(firstDot));

    guide->close();
    EXPECT_TRUE(waitUntil([&] { return guide.isNull(); }));
}

TEST(FileDeletionDialog, ShowsItsFormAndStaysOpenOnCancel)
{
    DeleteFilesWithProgressDlg dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "删除文件中");
    EXPECT_EQ(child<QLabel>(&dialog, "label")->text(), "  正在删除文件（I/N）......");
    EXPECT_EQ(child<QProgressBar>(&dialog, "progressBar")->value(), 24);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    saveScreenshot(&dialog, "file_deletion_dialog");
    click(child<QPushButton>(&dialog, "pushButton"));
    EXPECT_TRUE(dialog.isVisible());
}

TEST(TestList, ItsLoadButtonChangesNothing)
{
    testlist window;
    window.show();
    EXPECT_EQ(window.windowTitle(), "testlist");
    click(child<QPushButton>(&window, "btnLoad"));
    EXPECT_EQ(child<QListWidget>(&window, "listWidget")->count(), 0);
    saveScreenshot(&window, "test_list");
}

#include "older_pages_test.moc"
