#include "platform/window_cover.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

class XWindowCoverNotices final : public WindowCoverNotices
{
public:
    explicit XWindowCoverNotices(xcb_connection_t *connection) : m_connection(connection) {}
    ~XWindowCoverNotices() override { xcb_disconnect(m_connection); }
    XWindowCoverNotices(const XWindowCoverNotices &) = delete;
    XWindowCoverNotices &operator=(const XWindowCoverNotices &) = delete;

    [[nodiscard]] int descriptor() const override { return xcb_get_file_descriptor(m_connection); }

    void watch(std::uint64_t window, const Notice &notice) override
    {
        // Each client chooses its own events of a window: this one takes only the changes of its sight, and leaves
        // those that the toolkit chose on its own connection as they are.
        const std::uint32_t events = XCB_EVENT_MASK_VISIBILITY_CHANGE;
        xcb_change_window_attributes(m_connection, static_cast<xcb_window_t>(window), XCB_CW_EVENT_MASK, &events);
        // Once the server has answered, it has taken the wish: any change after this is told.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        // Waiting for that answer took in from the socket whatever came before it, which the descriptor no longer
        // tells of.
        handOn(xcb_poll_for_queued_event, notice);
    }

    void read(const Notice &notice) override { handOn(xcb_poll_for_event, notice); }

private:
    void handOn(xcb_generic_event_t *(*next)(xcb_connection_t *), const Notice &notice)
    {
        while (xcb_generic_event_t *event = next(m_connection)) {
            // The top bit marks an event that another client sent.
            if ((event->response_type & 0x7f) == XCB_VISIBILITY_NOTIFY) {
                const auto *sight = reinterpret_cast<const xcb_visibility_notify_event_t *>(event);
                notice(sight->window, sight->state == XCB_VISIBILITY_FULLY_OBSCURED);
            }
            // A window that went before it was watched answers with an error, which is no notice.
            std::free(event);
        }
    }

    xcb_connection_t *m_connection;
};

} // namespace

std::unique_ptr<WindowCoverNotices> WindowCoverNotices::connect(const char *displayName)
{
    xcb_connection_t *connection = xcb_connect(displayName, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<XWindowCoverNotices>(connection);
}
