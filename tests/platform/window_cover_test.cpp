#include "platform/window_cover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

/// A display server without a screen, on a number it chose itself; none when the machine has no such server.
class ScreenlessDisplay
{
public:
    ScreenlessDisplay()
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        m_server = fork();
        if (m_server == 0) {
            close(ends[0]);
            const std::string fd = std::to_string(ends[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        std::string number;
        pollfd ready{ends[0], POLLIN, 0};
        char digit = 0;
        while (poll(&ready, 1, 20'000) == 1 && read(ends[0], &digit, 1) == 1 && digit != '\n')
            number += digit;
        close(ends[0]);
        if (!number.empty())
            m_name = ":" + number;
    }

    ~ScreenlessDisplay()
    {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
    }

    ScreenlessDisplay(const ScreenlessDisplay &) = delete;
    ScreenlessDisplay &operator=(const ScreenlessDisplay &) = delete;

    [[nodiscard]] const std::optional<std::string> &name() const { return m_name; }

private:
    pid_t m_server = -1;
    std::optional<std::string> m_name;
};

xcb_window_t mappedWindow(xcb_connection_t *connection, int side)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, side, side, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection, window);
    // Asked on another connection, the window must be there already: the display orders no two clients' requests.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return window;
}

/// The next word on `window` within 20 seconds.
std::optional<bool> nextNotice(WindowCoverNotices &notices, xcb_window_t window)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<bool> covered;
    while (!covered && std::chrono::steady_clock::now() < end) {
        pollfd ready{notices.descriptor(), POLLIN, 0};
        poll(&ready, 1, 100);
        notices.read([&](std::uint64_t noticed, bool isCovered) {
            if (noticed == window && !covered)
                covered = isCovered;
        });
    }
    return covered;
}

/// A screenless display, a connection of the test's own that makes windows on it, and the notices of it.
class WindowCover : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!display.name())
            GTEST_SKIP() << "no screenless display server on this machine";
        connection = xcb_connect(display.name()->c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(connection), 0);
        notices = WindowCoverNotices::connect(display.name()->c_str());
        ASSERT_NE(notices, nullptr);
    }

    void TearDown() override
    {
        if (connection)
            xcb_disconnect(connection);
    }

    const ScreenlessDisplay display;
    xcb_connection_t *connection = nullptr;
    std::unique_ptr<WindowCoverNotices> notices;
};

} // namespace

// A window that another one lies over whole is told covered, and told seen again once that one goes.
TEST_F(WindowCover, AWindowThatAnotherCoversWholeIsToldCoveredAndSeenAgain)
{

    const xcb_window_t watched = mappedWindow(connection, 100);
    notices->watch(watched, [](std::uint64_t, bool) {});
    // Another window over half of it leaves it seen.
    const xcb_window_t half = mappedWindow(connection, 50);
    EXPECT_EQ(nextNotice(*notices, watched), false);
    const xcb_window_t whole = mappedWindow(connection, 200);
    EXPECT_EQ(nextNotice(*notices, watched), true);
    xcb_unmap_window(connection, whole);
    xcb_flush(connection);
    EXPECT_EQ(nextNotice(*notices, watched), false);
    xcb_destroy_window(connection, half);

    EXPECT_EQ(WindowCoverNotices::connect(":no display"), nullptr);
}

// A notice that the display sent while another window was being watched is handed on by that watch, since waiting
// for the display's answer took it off the descriptor.
TEST_F(WindowCover, ANoticeThatCameWhileAnotherWindowWasWatchedIsToldAtOnce)
{
    const auto told = [](std::optional<bool> &covered, xcb_window_t window) {
        return [&covered, window](std::uint64_t noticed, bool isCovered) {
            if (noticed == window)
                covered = isCovered;
        };
    };

    const xcb_window_t watched = mappedWindow(connection, 100);
    std::optional<bool> covered;
    notices->watch(watched, told(covered, watched));
    // Once the window over it is mapped, the watched one is covered and its notice on its way.
    const xcb_window_t whole = mappedWindow(connection, 200);
    pollfd ready{notices->descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 20'000), 1);
    notices->watch(whole, told(covered, watched));
    if (!covered) {
        ready.revents = 0;
        EXPECT_EQ(poll(&ready, 1, 2'000), 1) << "a notice waits that the descriptor does not tell of";
        notices->read(told(covered, watched));
    }
    EXPECT_EQ(covered, true);
}
