/*
 * Holds one Xlib connection for the life of the object and asks the server over it for the
 * cursor's name and picture, or sends it pointer moves and close requests. The constructor settles
 * whether the display is usable; queries and sends need ok() to be true first. waitForCursor()
 * takes notify events only as a sign to look again: cursorName() decides the result.
 */
#include "x_probe.h"

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace apptest {

struct XProbe::Connection {
    Display* display = nullptr;
};

XProbe::XProbe() : c_(std::make_unique<Connection>())
{
    c_->display = XOpenDisplay(nullptr);
    int event = 0, error = 0;
    // Without XFixes no cursor can be read, so this counts as a failed open; the null pointer also
    // keeps the destructor from closing twice.
    if (c_->display && !XFixesQueryExtension(c_->display, &event, &error)) {
        XCloseDisplay(c_->display);
        c_->display = nullptr;
    }
}

XProbe::~XProbe()
{
    if (c_->display)
        XCloseDisplay(c_->display);
}

bool XProbe::ok() const
{
    return c_->display != nullptr;
}

std::string XProbe::cursorName()
{
    XFixesCursorImage* image = XFixesGetCursorImage(c_->display);
    // Copied before XFree, which releases the name with its image.
    std::string name = image && image->name ? image->name : "";
    if (image)
        XFree(image);
    return name;
}

XProbe::CursorPicture XProbe::cursorPicture()
{
    CursorPicture picture;
    XFixesCursorImage* image = XFixesGetCursorImage(c_->display);
    if (!image)
        return picture;
    picture.x = image->x;
    picture.y = image->y;
    picture.xhot = image->xhot;
    picture.yhot = image->yhot;
    picture.width = image->width;
    picture.height = image->height;
    // Xlib hands the pixels over as longs, one pixel in the low 32 bits of each.
    for (int i = 0; i < picture.width * picture.height; ++i)
        picture.argb.push_back(static_cast<uint32_t>(image->pixels[i]));
    XFree(image);
    return picture;
}

bool XProbe::waitForCursor(const std::string& name, std::chrono::milliseconds timeout)
{
    Display* d = c_->display;
    // Selected before the first look at the name, so a later change is reported.
    XFixesSelectCursorInput(d, DefaultRootWindow(d), XFixesDisplayCursorNotifyMask);
    XSync(d, False);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
        }
        if (cursorName() == name)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // left is above 0 here; a negative time-out would make poll wait for ever.
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

void XProbe::movePointer(int x, int y)
{
    XWarpPointer(c_->display, None, DefaultRootWindow(c_->display), 0, 0, 0, 0, x, y);
    XSync(c_->display, False);
}

void XProbe::sendDeleteWindow(unsigned long window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(c_->display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(c_->display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An empty mask sends to the client that created the window, whatever events it selected.
    XSendEvent(c_->display, window, False, NoEventMask, &event);
    XFlush(c_->display);
}

} // namespace apptest
