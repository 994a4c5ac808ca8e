// The cursor the X server shows, for the Win32 window's tests under Wine: a
// Windows program cannot ask the X server itself, so this program asks it for
// them (XFixes) and answers over TCP on the loopback interface. It prints the
// port it listens on as its first line, then takes one client after another,
// each with one request a line:
//
//   name                   -> the name of the cursor shown now ("-": none)
//   wait NAME[,NAME] MS    -> "yes NAME" once one of the named cursors shows
//                             (XFixes tells of each change), "no NAME" at the
//                             deadline
//
// A cursor is told by its name, or by its picture: an animated cursor of the
// theme (the hourglass of most) shows its frames, which carry no name, so the
// picture shown is looked for among the frames of the theme's cursor file.
//   move X Y               -> "ok", the pointer moved to the screen's point
//
//   wine_x_cursor_server   (on $DISPLAY)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Picture {
    uint32_t width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<uint32_t> argb; // premultiplied, row by row
    bool operator==(const Picture&) const = default;
};

uint32_t Le32(const std::string& bytes, size_t at)
{
    if (at + 4 > bytes.size())
        return 0;
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The cursor file of the theme the X clients load by default ("default", then
// the themes it inherits), under /usr/share/icons.
std::string ThemeFile(const std::string& name)
{
    std::string theme = "default";
    for (int depth = 0; depth < 8 && !theme.empty(); ++depth) {
        const std::string dir = "/usr/share/icons/" + theme;
        if (std::ifstream(dir + "/cursors/" + name))
            return dir + "/cursors/" + name;
        const std::string index = Slurp(dir + "/index.theme");
        const size_t at = index.find("Inherits=");
        theme = at == std::string::npos ? "" : index.substr(at + 9, index.find_first_of(",\n", at) - at - 9);
    }
    return {};
}

// Every image of an Xcursor file: its header, a table of contents, and image
// chunks of width, height, hot spot, delay and pixels (all little-endian).
std::vector<Picture> Frames(const std::string& path)
{
    std::vector<Picture> frames;
    const std::string file = Slurp(path);
    if (file.compare(0, 4, "Xcur") != 0)
        return frames;
    const uint32_t entries = Le32(file, 12);
    for (uint32_t i = 0; i < entries && i < 4096; ++i) {
        const size_t entry = Le32(file, 4) + 12 * static_cast<size_t>(i);
        if (Le32(file, entry) != 0xFFFD0002)
            continue;
        const size_t chunk = Le32(file, entry + 8);
        Picture p{Le32(file, chunk + 16), Le32(file, chunk + 20), Le32(file, chunk + 24), Le32(file, chunk + 28), {}};
        const size_t pixels = chunk + 36;
        if (p.width > 256 || p.height > 256 || pixels + 4ull * p.width * p.height > file.size())
            continue;
        for (size_t k = 0; k < static_cast<size_t>(p.width) * p.height; ++k)
            p.argb.push_back(Le32(file, pixels + 4 * k));
        frames.push_back(std::move(p));
    }
    return frames;
}

// The X server's cursor, told of each change by XFixes.
class CursorWatch {
public:
    CursorWatch() : display_(XOpenDisplay(nullptr))
    {
        int event = 0, error = 0;
        if (display_ && !XFixesQueryExtension(display_, &event, &error)) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
        if (display_) {
            XFixesSelectCursorInput(display_, DefaultRootWindow(display_), XFixesDisplayCursorNotifyMask);
            XSync(display_, False);
        }
    }
    ~CursorWatch()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    CursorWatch(const CursorWatch&) = delete;
    CursorWatch& operator=(const CursorWatch&) = delete;

    bool ok() const { return display_ != nullptr; }

    std::string name() { return shown().first; }
    // Whether the named cursor shows: by its name, or its picture.
    bool shows(const std::string& wanted)
    {
        const auto [name, picture] = shown();
        if (name == wanted)
            return true;
        auto frames = frames_.find(wanted);
        if (frames == frames_.end())
            frames = frames_.emplace(wanted, Frames(ThemeFile(wanted))).first;
        for (const Picture& frame : frames->second)
            if (frame == picture)
                return true;
        return false;
    }
    // Returns at the next event from the server (a change of cursor), or at the deadline.
    void waitForChange(std::chrono::milliseconds left)
    {
        if (XPending(display_) > 0)
            return;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
    void movePointer(int x, int y)
    {
        XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
        XSync(display_, False);
    }

private:
    std::pair<std::string, Picture> shown()
    {
        Drain();
        XFixesCursorImage* image = XFixesGetCursorImage(display_);
        if (!image)
            return {"-", {}};
        std::string name = image->name && *image->name ? image->name : "-";
        Picture p{image->width, image->height, image->xhot, image->yhot, {}};
        // Xlib hands the pixels over as longs, one pixel in the low 32 bits of each.
        for (size_t i = 0; i < static_cast<size_t>(image->width) * image->height; ++i)
            p.argb.push_back(static_cast<uint32_t>(image->pixels[i]));
        XFree(image);
        return {name, p};
    }
    std::map<std::string, std::vector<Picture>> frames_;
    void Drain()
    {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }
    Display* display_;
};

std::vector<std::string> Split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        parts.push_back(part);
    return parts;
}

std::string Answer(CursorWatch& probe, const std::string& request)
{
    std::istringstream in(request);
    std::string verb;
    in >> verb;
    if (verb == "name")
        return probe.name();
    if (verb == "wait") {
        std::string names;
        long ms = 0;
        if (!(in >> names >> ms))
            return "error: wait NAME[,NAME] MS";
        const auto wanted = Split(names, ',');
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            for (const std::string& name : wanted)
                if (probe.shows(name))
                    return "yes " + name;
            const std::string shown = probe.name();
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "no " + shown;
            probe.waitForChange(left);
        }
    }
    if (verb == "move") {
        int x = 0, y = 0;
        if (!(in >> x >> y))
            return "error: move X Y";
        probe.movePointer(x, y);
        return "ok";
    }
    return "error: unknown request " + verb;
}

void Serve(CursorWatch& probe, int client)
{
    std::string pending;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0)
            return;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string request = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!request.empty() && request.back() == '\r')
                request.pop_back();
            const std::string reply = Answer(probe, request) + "\n";
            if (::write(client, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
                return;
        }
    }
}

} // namespace

int main()
{
    CursorWatch probe;
    if (!probe.ok()) {
        std::fprintf(stderr, "wine_x_cursor_server: no X server with XFixes on $DISPLAY\n");
        return 1;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("wine_x_cursor_server");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            return 1;
        Serve(probe, client);
        ::close(client);
    }
}
