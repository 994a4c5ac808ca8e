/*
 * Filters a native event by type, response code and format, then compares its atoms with two names
 * looked up on the X server.
 */
#include "app/window_manager_close.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace app {

bool IsWindowManagerClose(const QByteArray& eventType, void* message)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* generic = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, so it is masked off: 0xA1 becomes 0x21,
    // the client message code.
    if ((generic->response_type & 0x7F) != static_cast<int>(XCB_CLIENT_MESSAGE))
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (client->format != 32 || !x11)
        return false;
    auto atom = [connection = x11->connection()](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    // Looked up on the first 32-bit client message only; later calls reuse the result, even that
    // of a failed lookup.
    static const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    static const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    return protocols != XCB_ATOM_NONE && client->type == protocols && client->data.data32[0] == deleteWindow;
}

} // namespace app
