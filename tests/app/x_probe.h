#pragma once
// What a window manager and the user see of the tool in a real X server, through
// a connection of its own: the cursor the server shows, the pointer placed over a
// point, and a window manager's close request (WM_DELETE_WINDOW). Xlib stays in
// x_probe.cpp; its macros clash with Qt's names.
#include <chrono>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

namespace apptest {

class XProbe {
public:
    XProbe(); // opens $DISPLAY; ok() tells whether that worked
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool ok() const;
    // The name of the cursor image the server shows now ("watch", "left_ptr", ...);
    // empty for a cursor without a name.
    std::string cursorName();
    // Waits until the server shows the named cursor (told by XFixes of every
    // change); true when it did within the time-out.
    bool waitForCursor(const std::string& name, std::chrono::milliseconds timeout);
    // The cursor as the server shows it: where its hot spot is on the screen, and
    // its picture (premultiplied ARGB, row by row).
    struct CursorPicture {
        int x = 0, y = 0, xhot = 0, yhot = 0, width = 0, height = 0;
        std::vector<uint32_t> argb;
    };
    CursorPicture cursorPicture();
    // Moves the pointer to a point of the screen.
    void movePointer(int x, int y);
    // Sends WM_PROTOCOLS/WM_DELETE_WINDOW to a top-level window, as a window manager does.
    void sendDeleteWindow(unsigned long window);

private:
    struct Connection;
    std::unique_ptr<Connection> c_;
};

} // namespace apptest
