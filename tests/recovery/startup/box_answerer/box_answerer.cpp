// Loaded into a program that a test starts, this answers each message box that the program shows with its first
// button, after writing the box's texts and its visible buttons to the standard error output, so that the test sees
// which box came. Every other window that shows is written there too, as "window: " and its class.

#include <QApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int pollMs = 20;

void answerShownBox()
{
    QWidget *box = QApplication::activeModalWidget();
    if (!box || box->objectName() != QLatin1String("CommnMsgBox") || box->property("answered").toBool())
        return;
    box->setProperty("answered", true);
    QStringList lines;
    for (const char *name : {"lblTxt1", "lblTxt2"}) {
        if (auto *label = box->findChild<QLabel *>(name); label && !label->text().isEmpty())
            lines << label->text();
    }
    for (const char *name : {"btn1", "btn2", "btn3"}) {
        if (auto *button = box->findChild<QPushButton *>(name); button && button->isVisibleTo(box))
            lines << "button: " + button->text();
    }
    std::fprintf(stderr, "box: %s\n", lines.join('\n').toUtf8().constData());
    std::fflush(stderr);
    if (auto *button = box->findChild<QPushButton *>("btn1"))
        button->click();
}

/// Writes each window other than a message box as it shows.
class WindowReporter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow() &&
            watched->objectName() != QLatin1String("CommnMsgBox")) {
            std::fprintf(stderr, "window: %s\n", watched->metaObject()->className());
            std::fflush(stderr);
        }
        return false;
    }
};

} // namespace

class BoxAnswerer : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "box_answerer.json")

public:
    QObject *create(const QString &, const QString &) override
    {
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, &answerShownBox);
        timer->start(pollMs);
        QCoreApplication::instance()->installEventFilter(new WindowReporter(timer));
        return timer;
    }
};

#include "box_answerer.moc"
