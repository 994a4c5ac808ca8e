#pragma once
// A window manager's request to close a window, read from the native event it
// arrives in: on X11 (XCB) a WM_PROTOCOLS client message naming
// WM_DELETE_WINDOW. A build without XCB reads none and answers false.
#include <QByteArray>

namespace app {

bool IsWindowManagerClose(const QByteArray& eventType, void* message);

} // namespace app
