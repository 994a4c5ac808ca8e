// The far end of a COM port under Wine, for the Windows tests: a pseudo-terminal
// whose slave side Wine opens as COMn (through a link of a fixed name, so that the
// registry entry never changes), with its modem lines in a state file that the
// shim library serves to Wine and the test maps itself. It echoes each byte it
// receives, one byte at a time, a millisecond apart, as a UART at 9600 bit/s
// would, until it gets SIGTERM. The device's name goes to standard output once
// the link is in place.
//
//   wine_line_peer --link PATH --state FILE   the line, echoing
//   wine_line_peer --state FILE               only a fresh state file (for vqr-sim's line)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/modem_state_file.h"

namespace {

int fail(const std::string& what)
{
    std::fprintf(stderr, "wine_line_peer: %s: %s\n", what.c_str(), std::strerror(errno));
    return 1;
}

int g_stop[2] = {-1, -1};

void onStop(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_stop[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    std::string link, statePath;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--link")
            link = argv[i + 1];
        else if (arg == "--state")
            statePath = argv[i + 1];
    }
    if (statePath.empty()) {
        std::fprintf(stderr, "usage: wine_line_peer [--link PATH] --state FILE\n");
        return 64;
    }
    std::string error;
    if (!sim::mapModemState(statePath, true, error)) {
        std::fprintf(stderr, "wine_line_peer: %s\n", error.c_str());
        return 1;
    }
    if (link.empty())
        return 0;

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return fail("no pseudo-terminal");
    const char* name = ::ptsname(master);
    if (!name)
        return fail("no pseudo-terminal name");
    // The slave stays open here: without it the master reports a hang-up whenever
    // Wine has closed the port. Raw, so that the line discipline neither echoes
    // nor translates bytes.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0)
        return fail(name);
    termios raw{};
    if (::tcgetattr(slave, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
    }
    ::unlink(link.c_str());
    if (::symlink(name, link.c_str()) != 0)
        return fail(link);
    if (::pipe(g_stop) != 0)
        return fail("pipe");
    signal(SIGTERM, onStop);
    signal(SIGPIPE, SIG_IGN);
    std::printf("%s\n", name);
    std::fflush(stdout);

    for (;;) {
        pollfd fds[] = {{master, POLLIN, 0}, {g_stop[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return fail("poll");
        }
        if (fds[1].revents)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        unsigned char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
            ::usleep(1000);
            if (::write(master, &buffer[i], 1) != 1)
                break;
        }
    }
    ::unlink(link.c_str());
    return 0;
}
