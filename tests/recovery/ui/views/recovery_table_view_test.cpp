#include "recovery/backup/readers/book_marks.h"
#include "recovery/backup/readers/call_history.h"
#include "recovery/backup/readers/voice_memo.h"
#include "recovery/ui/views/calls_dialog.h"
#include "recovery/ui/views/memo_player.h"
#include "recovery/ui/views/safari_dlg.h"
#include "recovery/ui/views/voice_memo_dlg.h"
#include "tests/recovery/ui/views/list_reader.h"
#include "tests/support/widgets.h"

#include <QCheckBox>
#include <QImage>
#include <QLocale>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

/// Whether a pixel is painted, against the white of the table.
bool inked(QRgb pixel)
{
    return qRed(pixel) < 200 || qGreen(pixel) < 200 || qBlue(pixel) < 200;
}

/// The pixels between what the first row's box (or the picture beside it) paints and the first of its text.
int gapAfterTheBox(QTableWidget &table)
{
    const QImage picture = table.viewport()->grab().toImage();
    const QRect cell = table.visualRect(table.model()->index(0, 0));
    const QWidget *box = table.cellWidget(0, 0)->findChild<QCheckBox *>();
    const int boxRight = box->mapTo(table.viewport(), QPoint(box->width() - 1, 0)).x();
    const auto columnInked = [&](int x) {
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            if (inked(picture.pixel(x, y)))
                return true;
        return false;
    };
    int lastOfBox = boxRight;
    while (lastOfBox > cell.left() && !columnInked(lastOfBox))
        --lastOfBox;
    int firstOfText = boxRight + 1;
    while (firstOfText < cell.right() && !columnInked(firstOfText))
        ++firstOfText;
    return firstOfText - lastOfBox - 1;
}

template <class View, class Record>
std::unique_ptr<View> shown(Record record)
{
    auto view = std::make_unique<View>();
    view->setReader(new ListReader<Record>({std::move(record)}));
    view->resize(900, 668);
    view->showView();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QCoreApplication::processEvents();
    return view;
}

/// A gap that the eye sees between a box and a word.
constexpr int visibleGap = 4;

} // namespace

TEST(TableRows, TheBoxAndThePictureOfTheFirstColumnKeepAGapBeforeTheTextInEveryLanguage)
{
    BookmarkRecord bookmark;
    bookmark.title = "百度一下，你就知道";
    bookmark.url = "https://www.baidu.com/";
    VoiceMemoRecord memo;
    memo.label = "Apple 录音";
    memo.date = "2019-07-08 09:10:11";
    CallRecord faceTime;
    faceTime.callType = "8";
    faceTime.name = "Ann";
    faceTime.number = "10086";
    faceTime.location = "0";
    faceTime.duration = "0";

    const QLocale previous;
    const std::pair<LanguageType, QLocale::Language> languages[] = {{LanguageType::English, QLocale::English},
                                                                    {LanguageType::ChineseSimplified, QLocale::Chinese},
                                                                    {LanguageType::Russian, QLocale::Russian}};
    for (const auto &[language, locale] : languages) {
        useLanguage(language);
        QLocale::setDefault(QLocale(locale));
        const std::unique_ptr<QWidget> views[] = {shown<SafariDlg>(bookmark), shown<VoiceMemoDlg>(memo),
                                                  shown<CallsDialog>(faceTime)};
        for (const auto &view : views) {
            auto *table = view->findChild<QTableWidget *>();
            ASSERT_TRUE(table);
            EXPECT_GE(gapAfterTheBox(*table), visibleGap)
                << view->metaObject()->className() << " " << QLocale::languageToString(locale).toStdString();
        }
    }
    QLocale::setDefault(previous);
    useLanguage(LanguageType::English);
}
