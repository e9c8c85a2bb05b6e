// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenProbe.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// The marker's second word: 0 for a marker, 1 for the probe's own stop.
enum : quint32 { Marking = 0, Stopping = 1 };

// Builds a 32-bit client message whose first word is the marker number and whose second is its
// kind. run() tells stops from markers by the second word.
void sendMarker(xcb_connection_t *c, quint32 window, quint32 number, quint32 kind)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = XCB_ATOM_INTEGER;
    event.data.data32[0] = number;
    event.data.data32[1] = kind;
    // No event mask: the event goes to the client that made the window.
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // Flushing sends the event now instead of leaving it in the connection's output buffer.
    xcb_flush(c);
}

} // namespace

// Uses the monotonic steady clock, so stamps from the probe thread and from the test can be
// compared; it is not wall time.
qint64 ScreenProbe::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// stop() joins the thread before the connection it waits on is closed.
ScreenProbe::~ScreenProbe()
{
    stop();
    if (connection)
        xcb_disconnect(connection);
}

bool ScreenProbe::watch(const QByteArray &display, quint32 window)
{
    // The connection is kept even when it failed, so the destructor still disconnects it.
    connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(connection))
        return false;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!extension || !extension->present)
        return false;
    // Damage events are numbered from the extension's first event code.
    damageEvent = extension->first_event + XCB_DAMAGE_NOTIFY;
    // The version is negotiated before any other Damage request. The reply itself is not used.
    free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));

    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    inbox = xcb_generate_id(connection);
    // `inbox` is a 1×1 input-only window that is never mapped. Client messages sent to it reach
    // this connection because this connection created it.
    xcb_create_window(connection, 0, inbox, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    target = window;
    damage = xcb_generate_id(connection);
    // A checked request, so a bad window gives false here and not an error in run().
    xcb_generic_error_t *error = xcb_request_check(
        connection,
        xcb_damage_create_checked(connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES));
    if (error) {
        free(error);
        return false;
    }
    thread = std::thread([this] { run(); });
    return true;
}

void ScreenProbe::mark(xcb_connection_t *client, quint32 number) const
{
    sendMarker(client, inbox, number, Marking);
}

std::vector<ScreenProbe::Marker> ScreenProbe::stop()
{
    // There is no thread after a failed watch() or a second stop(), so the result is empty.
    if (!thread.joinable())
        return {};
    // The stop goes through the server as well, after every marker the window's client has sent.
    sendMarker(connection, inbox, 0, Stopping);
    thread.join();
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(markers);
}

void ScreenProbe::run()
{
    // Loops until the stop message arrives or the connection breaks, when the wait returns null.
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const qint64 at = nowNs();
        // Clears the top bit, which events delivered through SendEvent carry, so markers match
        // XCB_CLIENT_MESSAGE.
        const int type = event->response_type & 0x7f;
        if (type == damageEvent) {
            const auto *drawn = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
            pending.push_back({at, QRect(drawn->area.x, drawn->area.y, drawn->area.width, drawn->area.height)});
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if (message->data.data32[1] == Stopping) {
                free(event);
                break;
            }
            std::lock_guard<std::mutex> lock(mutex);
            // `pending` is touched only by this thread, so the lock guards just `markers`.
            markers.push_back({message->data.data32[0], at, std::move(pending)});
            pending.clear();
        }
        free(event);
    }
}
