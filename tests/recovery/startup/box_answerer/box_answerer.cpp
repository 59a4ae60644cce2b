// Loaded into a program that a test starts, this answers each message box that the program shows with its first
// button, after writing the box's texts to the standard error output, so that the test sees which box came.

#include <QApplication>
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
    std::fprintf(stderr, "box: %s\n", lines.join('\n').toUtf8().constData());
    std::fflush(stderr);
    if (auto *button = box->findChild<QPushButton *>("btn1"))
        button->click();
}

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
        return timer;
    }
};

#include "box_answerer.moc"
