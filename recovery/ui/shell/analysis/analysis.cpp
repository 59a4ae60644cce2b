#include "recovery/ui/shell/analysis/analysis.h"

#include "common/language_manager.h"
#include "common/texts.h"
#include "common/translate.h"
#include "ui_analysis.h"
#include "uikit/pictures.h"
#include "uikit/styles.h"
#include "uikit/window_sight.h"

#include <QMovie>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

enum Page { ProgressPage, CategoryPage, UnpluggedPage };

constexpr const char *tips[] = {
    T_NOOP("误删消息后，请第一时间开启飞行模式，停止使用手机，避免删除消息被覆盖导致永远无法恢复。"),
    T_NOOP("被删除的消息，或含被删除消息的联系人，会被标识为橙色。"),
    T_NOOP("设备数据量很大时，耗时可能较长，请耐心等待。"),
};
constexpr int tipCount = std::size(tips);

constexpr int tipInterval = 10'000;
constexpr int countdownInterval = 1000;
constexpr int barSteps = 100; // the bar counts hundredths of a percent
constexpr float fullPercent = 100;

const QString progressPattern = QStringLiteral(R"(<p><span style="font-size:14px; color:rgb(43,43,43);">%1 </span>)"
                                               R"(<span style="font-size:14px; color:rgb(38,154,243);">%2%</span>)"
                                               R"(<span style="font-size:14px; color:rgb(43,43,43);">%3 </span>)"
                                               R"(<span style="font-size:14px; color:rgb(38,154,243);">%4</span></p>)");

QString devicePicture(const char *iPadName, const char *iPhoneName, bool isIPad)
{
    return QStringLiteral(":/Res/UI/Scan/") + (isIPad ? iPadName : iPhoneName);
}

/// Seconds still to go when `percent` of the work took `elapsedSeconds`. 0 before any progress: nothing can be told.
int estimateRemaining(float percent, qint64 elapsedSeconds)
{
    if (percent <= 0)
        return 0;
    const double estimate = (fullPercent - percent) / percent * static_cast<double>(elapsedSeconds);
    return static_cast<int>(std::clamp(estimate, 0.0, static_cast<double>(std::numeric_limits<int>::max())));
}

QPixmap emptyCategoryPicture(QSize size)
{
    const QPixmap picture = loadPicture(QStringLiteral(":/Res/UI/Analysis/img_data_Emptystate.png"));
    QPixmap scaled = picture.scaled(size * picture.devicePixelRatio(), Qt::KeepAspectRatio, Qt::FastTransformation);
    scaled.setDevicePixelRatio(picture.devicePixelRatio());
    return scaled;
}

} // namespace

Analysis::Analysis(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::Analysis>())
{
    m_countdownTimer.setObjectName(QStringLiteral("countdownTimer"));
    m_ui->setupUi(this);
    setStyleSheet(loadStyleSheet("analysis"));
    m_ui->lblTxt2_2->hide();
    connect(&m_countdownTimer, &QTimer::timeout, this, &Analysis::on_remainingTimer);
    m_progressPattern = progressPattern;
    setStatusColour(false);
    setBarStyle(true);
    retranslate();
    LanguageManager::instance().addListener(this, [this] { retranslate(); });
}

Analysis::~Analysis() = default;

void Analysis::playAnimation(QLabel *label, const QString &path)
{
    m_animation = std::make_unique<QMovie>(picturePath(path));
    // Nobody sees a page left for another, or one in a window minimised or covered: its animation waits for it.
    WindowSight::instance().showMovie(label, m_animation.get());
    m_animation->start();
}

void Analysis::setMode(int mode, bool flag, const QString &text, const QString &picturePath, bool showCallsNote)
{
    m_mode = mode;
    if (!showCallsNote)
        m_ui->lblTxt2_2->hide();

    switch (mode) {
    case Scanning:
        playAnimation(m_ui->lblImg1, devicePicture("img_scanning_iPad.gif", "img_scanning_iPhone.gif", flag));
        m_ui->stackedWidget->setCurrentIndex(ProgressPage);
        m_ui->progBarScan->show();
        phaseClock.start();
        m_countdownTimer.start(countdownInterval);
        m_isIPad = flag;
        break;
    case Analysing:
        playAnimation(m_ui->lblImg1,
                      devicePicture("Analysis_equipment_iPad.gif", "Analysis_equipment_iPhone.gif", flag));
        m_ui->stackedWidget->setCurrentIndex(ProgressPage);
        m_ui->progBarScan->hide();
        m_ui->lblTxt1->setText(T("正在分析数据，全部分析完成预计需要3-10分钟..."));
        break;
    case CategoryPlaceholder:
        if (text.isEmpty())
            return;
        m_animation.reset();
        if (!flag) {
            playAnimation(m_ui->lblImg2_1, picturePath);
            m_ui->lblTxt2_1->setText(text == T("微信") ? T("正在分析微信数据，预计需要3-10分钟...")
                                                       : T("正在分析%1，请耐心等待。").arg(text));
        } else {
            m_ui->lblImg2_1->setPixmap(emptyCategoryPicture(m_ui->lblImg2_1->size()));
            m_ui->lblTxt2_1->setText(text);
            if (showCallsNote) {
                m_ui->lblTxt2_2->setText(T("苹果公司将iOS13及以上系统的通话记录列入隐私数据，暂时无法获取通话记录。"));
                m_ui->lblTxt2_2->show();
            }
        }
        m_ui->stackedWidget->setCurrentIndex(CategoryPage);
        break;
    case DeviceUnplugged:
        setStyleProperty(m_ui->lblImg3_1, "iPad", m_isIPad);
        m_ui->stackedWidget->setCurrentIndex(UnpluggedPage);
        break;
    default: break;
    }
    show();
}

void Analysis::onProgress(float percent)
{
    shownPercent = std::min(std::max(shownPercent, percent), fullPercent);
    m_remainingSeconds = estimateRemaining(shownPercent, phaseClock.isValid() ? phaseClock.elapsed() / 1000 : 0);
    showScanningLine();
    m_ui->progBarScan->setValue(static_cast<int>(shownPercent * barSteps));
    m_ui->progBarScan->repaint();
}

void Analysis::showScanningLine()
{
    m_ui->lblTxt1->setText(m_progressPattern.arg(T("正在深度扫描设备"), QString::asprintf("%.2f", shownPercent),
                                                 T("，预计还需"), timeText(m_remainingSeconds)));
}

void Analysis::on_remainingTimer()
{
    m_remainingSeconds = std::max(m_remainingSeconds - 1, 0);
    showScanningLine();
}

QString Analysis::timeText(int seconds)
{
    return QString::fromStdString(clockText(seconds, ClockHours::FromAnHour));
}

void Analysis::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == tipTimerId)
        showNextTip();
    else
        QWidget::timerEvent(event);
}

void Analysis::showNextTip()
{
    if (!isVisible())
        return;
    tipIndex = (tipIndex + 1) % tipCount;
    m_ui->lblTxt2->setText(T(tips[tipIndex]));
}

void Analysis::startTips()
{
    if (tipTimerId == 0)
        tipTimerId = startTimer(tipInterval, Qt::CoarseTimer);
    setBarStyle(true);
}

void Analysis::reset()
{
    shownPercent = 0;
    m_ui->progBarScan->setValue(0);
    m_ui->progBarScan->repaint();
    if (tipTimerId != 0) {
        killTimer(tipTimerId);
        tipTimerId = 0;
    }
    m_ui->lblImg1->setMovie(nullptr);
    m_ui->lblImg2_1->setMovie(nullptr);
    m_animation.reset();
    setStatusColour(false);
    m_countdownTimer.stop();
}

void Analysis::showError(int kind)
{
    // The countdown would write over the red line a second later.
    m_countdownTimer.stop();
    setStatusColour(true);
    if (kind == BackupFailed)
        m_ui->lblTxt1->setText(T("扫描出错"));
    else if (kind == AnalysisFailed)
        m_ui->lblTxt1->setText(T("分析出错"));
    setBarStyle(false);
}

void Analysis::setBarStyle(bool ok)
{
    setStyleProperty(m_ui->progBarScan, "failed", !ok);
}

void Analysis::setStatusColour(bool error)
{
    setStyleProperty(m_ui->lblTxt1, "failed", error);
}

void Analysis::retranslate()
{
    m_ui->lblTxt2->setText(T(tips[0]));
    m_ui->lblTxt3_1->setText(T("设备已拔出，无法继续查看快速扫描结果。"));
    m_ui->lblTxt3_2->setText(T("可在连接设备后，返回重新开始扫描。"));
    m_ui->lblTxt2_2->setText(T("苹果公司将iOS13及以上系统的通话记录列入隐私数据，暂时无法获取通话记录。"));
    showNextTip();
    if (m_ui->stackedWidget->currentIndex() != ProgressPage)
        return;
    if (m_mode == Scanning)
        showScanningLine();
    else
        m_ui->lblTxt1->setText(T("正在分析数据，全部分析完成预计需要3-10分钟..."));
}
