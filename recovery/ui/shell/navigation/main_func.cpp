#include "recovery/ui/shell/navigation/main_func.h"

#include "common/language_manager.h"
#include "common/translate.h"
#include "ui_main_func.h"
#include "uikit/styles.h"

#include <QIcon>
#include <QPushButton>

namespace {

struct EntryLook {
    const char *text;
    const char *iconKey;
};

constexpr EntryLook entryLooks[] = {{T_NOOP("扫描"), "scanning"}, {T_NOOP("历史"), "history"}};

constexpr QSize entrySize(199, 80);
const QColor paneColour(242, 245, 247);

constexpr QSize entryIconSize(24, 24);

void setEntryStyle(QPushButton *button, const QString &iconKey, bool chosen)
{
    button->setFixedSize(entrySize);
    button->setIconSize(entryIconSize);
    button->setIcon(QIcon(QStringLiteral(":/Res/UI/Main/icon_tab_%1_%2.png")
                              .arg(iconKey, chosen ? QStringLiteral("Selected") : QStringLiteral("normal"))));
    setStyleProperty(button, "chosen", chosen);
}

} // namespace

MainFunc::MainFunc(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::MainFunc>())
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(loadStyleSheet("main_func"));
    m_ui->lblAppName->setWordWrap(true);
    for (const EntryLook &look : entryLooks)
        addEntry(look.text, look.iconKey);
    m_ui->lstFunc->item(Scanning)->setSelected(true);
    connect(entryButton(Scanning), &QPushButton::clicked, this, &MainFunc::on_btnFrist_clicked);
    connect(entryButton(History), &QPushButton::clicked, this, &MainFunc::on_btnSecond_clicked);
    retranslateTexts();
    LanguageManager::instance().addListener(this, [this] { retranslateTexts(); });

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, paneColour);
    setPalette(palette);
    setAutoFillBackground(true);
    connect(m_ui->lstFunc, &SuspendedScrollBar_ListWidget::pressedItem, this, &MainFunc::onLstReleaseItem);
    m_ui->lstFunc->setBarSuppressed(true);
    choose(Scanning);
}

MainFunc::~MainFunc() = default;

void MainFunc::setCallbacks(std::function<void()> scanningCallback, std::function<void()> historyCallback)
{
    m_scanningCallback = std::move(scanningCallback);
    m_historyCallback = std::move(historyCallback);
}

void MainFunc::addEntry(const char *text, const QString &iconKey)
{
    auto *item = new QListWidgetItem(m_ui->lstFunc);
    item->setSizeHint(entrySize);
    auto *button = new QPushButton(QString::fromUtf8(text));
    button->setFocusPolicy(Qt::NoFocus);
    button->setObjectName(QStringLiteral("btnTab_") + iconKey);
    setEntryStyle(button, iconKey, true);
    m_ui->lstFunc->setItemWidget(item, button);
}

QPushButton *MainFunc::entryButton(Entry entry) const
{
    return static_cast<QPushButton *>(m_ui->lstFunc->itemWidget(m_ui->lstFunc->item(entry)));
}

void MainFunc::choose(Entry entry)
{
    m_ui->lstFunc->item(entry)->setSelected(true);
    for (const Entry each : {Scanning, History})
        setEntryStyle(entryButton(each), QString::fromLatin1(entryLooks[each].iconKey), each == entry);
    scanningTabSelected = entry == Scanning;
}

void MainFunc::on_btnFrist_clicked()
{
    choose(Scanning);
    if (m_scanningCallback)
        m_scanningCallback();
}

void MainFunc::on_btnSecond_clicked()
{
    choose(History);
    if (m_historyCallback)
        m_historyCallback();
}

void MainFunc::onLstReleaseItem(QListWidgetItem *item)
{
    if (item == m_ui->lstFunc->item(Scanning))
        on_btnFrist_clicked();
    else
        on_btnSecond_clicked();
}

void MainFunc::retranslateTexts()
{
    for (const Entry each : {Scanning, History})
        entryButton(each)->setText(T(entryLooks[each].text));
    m_ui->lblAppName->setText(T("Lumeno"));
}
