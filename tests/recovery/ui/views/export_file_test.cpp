#include "recovery/ui/views/export/export_file.h"
#include "tests/recovery/ui/views/view_test_support.h"
#include "tests/support/files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

namespace {

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(ExportFile, NamesStayInsideTheFolderReadableAndUnique)
{
    struct Case {
        const char *name;
        QString stem;
        QString expected;
    };
    const QString longStem(300, QChar(0x4E2D));
    const QString emoji = QString::fromUtf8("😀");
    const Case cases[] = {
        {"plain", "Notes-Milk", "Notes-Milk.txt"},
        {"other scripts and emoji", QString::fromUtf8("日历-Встреча 😀"), QString::fromUtf8("日历-Встреча 😀.txt")},
        {"forbidden characters", "a*b:c\"d\\e/f?g<h>i|j\nk\rl\tm", "a_b_c_d_e_f_g_h_i_j_k_l_m.txt"},
        {"a way out of the folder", "../../x", ".._.._x.txt"},
        // Three bytes a character: 79 of them leave room for "(n)" and ".txt" in the 255 bytes of a name.
        {"a title too long for a name", longStem, QString(79, QChar(0x4E2D)) + ".txt"},
        {"an emoji on the cut", QString(120, 'a') + emoji.repeated(30),
         QString(120, 'a') + emoji.repeated(29) + ".txt"},
    };
    for (const Case &c : cases) {
        TempFolder temp;
        const QString folder = temp.qpath("out");
        QDir().mkpath(folder);
        const QByteArray content = QString::fromUtf8("内容 ✓ <b>\n").toUtf8();
        QStringList paths;
        for (int copy = 0; copy < 3; ++copy) {
            const ExportedFile written = writeExportText(folder, c.stem, ".txt", content);
            ASSERT_TRUE(written.ok) << c.name << ": " << written.error.toStdString();
            EXPECT_TRUE(written.error.isEmpty()) << c.name;
            paths << written.path;
        }
        EXPECT_EQ(QFileInfo(paths[0]).fileName(), c.expected) << c.name;
        EXPECT_LE(QFileInfo(paths[2]).fileName().toUtf8().size(), 255) << c.name;
        const QStringList files = filesIn(folder);
        ASSERT_EQ(files.size(), 3) << c.name;
        for (const QString &path : paths) {
            EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath()) << c.name;
            EXPECT_EQ(readFile(path.toStdString()), content.toStdString()) << c.name;
        }
        EXPECT_TRUE(paths[1].endsWith("(0).txt")) << c.name;
        EXPECT_TRUE(paths[2].endsWith("(1).txt")) << c.name;
        EXPECT_EQ(QDir(temp.qpath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"out"}) << c.name;
    }
}

TEST(ExportFile, AFailedWriteReportsItsErrorAndLeavesNothing)
{
    TempFolder temp;
    const ExportedFile missingFolder = writeExportText(temp.qpath("absent"), "a", ".txt", "text");
    EXPECT_FALSE(missingFolder.ok);
    EXPECT_FALSE(missingFolder.error.isEmpty());

    // A file size limit makes the write itself fail after the file was made, as a full disk does.
    const QString folder = temp.qpath();
    ExportedFile tooBig;
    {
        const FileSizeLimit limit(4);
        tooBig = writeExportText(folder, "big", ".txt", QByteArray(1000, 'x'));
    }
    EXPECT_FALSE(tooBig.ok);
    EXPECT_FALSE(tooBig.error.isEmpty());
    EXPECT_TRUE(filesIn(folder).isEmpty());
}

TEST(ExportFile, CopiesAreByteIdenticalDatedAndNeverReplaceAFile)
{
    TempFolder temp;
    std::string bytes(3 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const QString source = QString::fromStdString(temp.write("backup/ab/abcdef", bytes));
    const QString folder = temp.qpath("out");
    QDir().mkpath(folder);

    const ExportedFile dated = copyExportFile(source, folder, "IMG_7.JPG", "2020-05-01 10:00:00");
    ASSERT_TRUE(dated.ok) << dated.error.toStdString();
    EXPECT_EQ(readFile(dated.path.toStdString()), bytes);
    EXPECT_EQ(QFileInfo(dated.path).lastModified(), QDateTime(QDate(2020, 5, 1), QTime(10, 0)));

    const QDateTime before = QFileInfo(source).lastModified();
    const ExportedFile undated = copyExportFile(source, folder, "IMG_7.JPG", {});
    ASSERT_TRUE(undated.ok);
    EXPECT_TRUE(undated.path.endsWith("IMG_7(0).JPG"));
    EXPECT_GE(QFileInfo(undated.path).lastModified(), before);
    EXPECT_EQ(readFile(dated.path.toStdString()), bytes);

    const ExportedFile outside = copyExportFile(source, folder, "../../x.JPG", {});
    ASSERT_TRUE(outside.ok);
    EXPECT_EQ(QFileInfo(outside.path).absolutePath(), QDir(folder).absolutePath());

    // An unfound recording's path is the backup folder itself, which is no file to copy.
    for (const QString &missing : {temp.qpath("backup/"), temp.qpath("backup/none")}) {
        const ExportedFile absent = copyExportFile(missing, folder, "gone.mp3", {});
        EXPECT_FALSE(absent.ok);
        EXPECT_EQ(absent.error, "The file does not exist");
    }
    EXPECT_EQ(filesIn(folder).size(), 3);
}

TEST(ExportFile, CopiesOfEverySizeKeepTheirBytesAndBothDates)
{
    TempFolder temp;
    const QString folder = temp.qpath("out");
    QDir().mkpath(folder);
    const QDateTime taken(QDate(2019, 12, 31), QTime(23, 59, 58));
    // Empty, small ones copied at once and one large enough to be copied in chunks.
    for (const size_t size : {size_t{0}, size_t{1}, size_t{830}, size_t{(1 << 20) + 1}}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 13 + 5);
        const std::string name = "source" + std::to_string(size);
        const QString source = QString::fromStdString(temp.write("backup/" + name, bytes));
        const ExportedFile copy =
            copyExportFile(source, folder, QString::fromStdString(name) + ".JPG", "2019-12-31 23:59:58");
        ASSERT_TRUE(copy.ok) << size << copy.error.toStdString();
        const QFileInfo copied(copy.path);
        EXPECT_EQ(copied.fileTime(QFileDevice::FileAccessTime), taken) << size;
        EXPECT_EQ(copied.lastModified(), taken) << size;
        EXPECT_EQ(readFile(copy.path.toStdString()), bytes) << size;
    }
}
