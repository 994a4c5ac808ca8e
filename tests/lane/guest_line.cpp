/*
 * Picks the guest's serial device from the environment, falling back when it is unset or empty,
 * and waits for a device node by sleeping on folder events and looking again after each wake-up.
 */
#include "guest_line.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace lane {

std::string linePath()
{
    const char* path = std::getenv("LANE_LINE");
    return path && *path ? path : "/dev/ttyS1";
}

bool lineIsUsb()
{
    return linePath().rfind("/dev/ttyUSB", 0) == 0;
}

bool waitForNode(const std::string& path, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto slash = path.rfind('/');
    // For a node directly under the root, substr would give an empty folder name.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0)
        return false;
    // Watched before the first look, so that a node made in between is not missed.
    const bool watching = ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
    const auto deadline = Clock::now() + timeout;
    bool present = ::access(path.c_str(), F_OK) == 0;
    while (!present && watching) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        char events[4096];
        // Events are drained without being parsed, since access decides; left in the queue, they
        // would make the next poll return at once.
        while (::read(watch, events, sizeof events) > 0) {
        }
        present = ::access(path.c_str(), F_OK) == 0;
    }
    ::close(watch);
    return present;
}

} // namespace lane
