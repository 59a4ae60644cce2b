#include "common/texts.h"
#include "platform/folders.h"
#include "tests/installer/tandro/tandro_library.h"
#include "tests/support/files.h"
#include "tests/support/tls_collector.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

constexpr int programTimeoutMs = 120'000;

struct Outcome {
    int exitCode = -1;
    QString output;
};

Outcome run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(programTimeoutMs);
    EXPECT_TRUE(finished) << program.toStdString();
    const QString output = QString::fromUtf8(process.readAll());
    return {finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, output};
}

/// This build, installed into a prefix whose name needs quoting in a desktop entry.
class InstalledCopy : public testing::Test
{
protected:
    void SetUp() override
    {
        const Outcome install = run(LUMENO_CMAKE, {"--install", LUMENO_BUILD_FOLDER, "--prefix", toQString(prefix)});
        ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    }

    [[nodiscard]] std::string installed(const std::string &name) const { return prefix + name; }
    [[nodiscard]] std::string programFolder() const { return installed(LUMENO_INSTALL_DIR "/"); }

    TempFolder folder;
    const std::string prefix = folder.path("Lumeno's $prefix") + "/";
};

bool isExecutable(const std::string &path)
{
    struct stat status {
    };
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & S_IXOTH);
}

void makeReadOnly(const std::string &folder)
{
    namespace fs = std::filesystem;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

} // namespace

TEST_F(InstalledCopy, HoldsTheProgramsWithTheirDataTheLibraryAndItsHeader)
{
    const QStringList programs = QStringLiteral(LUMENO_INSTALLED_PROGRAMS).split(':');
    EXPECT_THAT(programs, testing::IsSupersetOf({"Quittan", "Tellvan", "Sweepel", "setup", "Sonbrel.dll"}));
    for (const QString &program : programs)
        EXPECT_TRUE(isExecutable(programFolder() + program.toStdString())) << program.toStdString();

    for (const char *file : {"libTandro.so", "TXLang.ini", "FBLang.ini", "Service.ini", "user-guide.html"})
        EXPECT_EQ(readFile(programFolder() + file), readFile(moduleDirectory() + file)) << file;
    EXPECT_EQ(readFile(installed("include/lumeno/tandro.h")), readFile(sourceFolder() + "installer/tandro/tandro.h"));
}

TEST_F(InstalledCopy, HasAValidDesktopEntryThatStartsTheInstalledProgram)
{
    const std::string entry = installed("share/applications/lumeno.desktop");
    const Outcome validation = run("desktop-file-validate", {toQString(entry)});
    EXPECT_EQ(validation.exitCode, 0);
    EXPECT_EQ(validation.output, "");

    // Inside the quotes "$" is escaped with "\", which the entry's own escaping doubles.
    const std::string exec =
        "Exec=\"" + folder.path("Lumeno's \\\\$prefix/") + LUMENO_INSTALL_DIR "/" + LUMENO_MAIN_PROGRAM "\"\n";
    const std::string content = readFile(entry);
    EXPECT_THAT(content, testing::HasSubstr(exec));
    EXPECT_THAT(content, testing::HasSubstr("\nIcon=lumeno\n"));

    for (const int size : {48, 128, 256}) {
        const std::string icon =
            installed("share/icons/hicolor/") + std::to_string(size) + 'x' + std::to_string(size) + "/apps/lumeno.png";
        const QImage picture(toQString(icon));
        EXPECT_EQ(picture.size(), QSize(size, size)) << icon;
        EXPECT_TRUE(picture.hasAlphaChannel()) << icon;
    }
}

TEST_F(InstalledCopy, RunsFromAReadOnlyPrefixAndWritesNothingThere)
{
    makeReadOnly(prefix);
    const auto before = folderContents(prefix);

    const Outcome report = run(toQString(programFolder() + "Sweepel"), {"1", "Edition", "uninstall", "done"});
    EXPECT_EQ(report.exitCode, 0) << report.output.toStdString();
    const Outcome decoder = run(toQString(programFolder() + "Sonbrel.dll"), {});
    EXPECT_THAT(decoder.output.toStdString(), testing::HasSubstr("usage: Sonbrel.dll"));

    EXPECT_EQ(folderContents(prefix), before);
}

TEST_F(InstalledCopy, TheLibraryReadsTheServiceIniBesideItselfWhereverItsHostLies)
{
    // The test program's own folder holds an empty Service.ini: only the installed one names the collector.
    const TlsCollector collector;
    const std::string authority = folder.path("collector.pem");
    collector.writeAuthority(authority);
    writeFile(programFolder() + "Service.ini", "[Installer]\r\nCollectorHost = " + collector.host() +
                                                   "\r\nPropertyId = UA-7-7\r\nCaFile = " + authority + "\r\n");

    const TandroLibrary library(programFolder() + "libTandro.so");
    ASSERT_NE(library.handle(), nullptr) << dlerror();
    library.function<void()>("init_ks_analytics_tracking")();
    library.function<void(const char *, const char *, const char *)>("send_ks_google_analytics_tracking")(
        "Setup", "installed", "");
    EXPECT_TRUE(collector.waitForRequests(1));
    library.function<void()>("uninit_ks_analytics_tracking")();
}
