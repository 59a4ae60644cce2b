// Every test program runs without a display, in English, with a home folder of its own that is emptied for each test.
// The programs that a test starts inherit all of that. LUMENO_SCREENSHOTS_LANGUAGE names another language for a run
// that only takes screenshots (see saveScreenshot); the tests that compare English texts then fail.

#include "common/language_manager.h"
#include "common/paths.h"
#include "platform/file_writer.h"
#include "tests/support/files.h"
#include "tests/support/widgets.h"
#include "uikit/application.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>

namespace {

void isolateFromUser(const std::string &home)
{
    for (const char *name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "LANGUAGE", "LUMENO_SERVICE_INI",
          "QT_QPA_PLATFORMTHEME", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("LUMENO_SHARED_DATA", (home + "shared/").c_str(), 1);
    // A test that checks another locale runs itself again with LUMENO_TEST_LOCALE naming it.
    const char *locale = std::getenv("LUMENO_TEST_LOCALE");
    setenv("LC_ALL", locale != nullptr && *locale != '\0' ? locale : "C.UTF-8", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "disabled:", 1);
    setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + home + "no-phone").c_str(), 1);
}

class FreshHome : public testing::EmptyTestEventListener
{
public:
    explicit FreshHome(std::string home) : m_home(std::move(home)) {}

    void OnTestStart(const testing::TestInfo &) override
    {
        endIfSuiteSetUpFailed();
        // A file that the test before saved must not land in this test's home.
        waitForFileWrites();
        removeDirectoryTree(m_home, true);
        createParentDirectories(m_home);
        unsetenv("LUMENO_SERVICE_INI");
        loadLanguageFile("TXLang.ini");
        if (const QString language = qEnvironmentVariable("LUMENO_SCREENSHOTS_LANGUAGE"); !language.isEmpty())
            useLanguage(languageTypeFromName(language.toStdString()));
    }

private:
    /// A fixture that failed to set up would have its tests report "skipped", which the test runner counts as no
    /// failure.
    static void endIfSuiteSetUpFailed()
    {
        const testing::TestSuite *suite = testing::UnitTest::GetInstance()->current_test_suite();
        if (suite == nullptr || !suite->ad_hoc_test_result().Failed())
            return;
        std::fprintf(stderr, "The test suite %s failed to set up.\n", suite->name());
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }

    std::string m_home;
};

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleMock(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    const TempFolder home;
    isolateFromUser(home.path());
    const Application application(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHome(home.path()));
    return RUN_ALL_TESTS();
}
