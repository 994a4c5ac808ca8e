// The record's lock (flock on a file beside it), its default place and the
// key of a display: its /dev/serial/by-id/ link, else its resolved path.
#include "cli/state_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "serial/port_discovery.h"

namespace cli {

std::string DefaultStatePath()
{
    return PosixStatePath(::geteuid() == 0, std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

std::string ResolvedDevice(const std::string& device)
{
    std::string node = device;
    if (char* real = ::realpath(device.c_str(), nullptr)) {
        node = real;
        std::free(real);
    }
    return node;
}

std::string DisplayKey(int, const std::string& device)
{
    const std::string node = ResolvedDevice(device);
    for (const serial::SerialPortInfo& port : serial::discoverSerialPorts())
        if (port.node == node && !port.byId.empty())
            return port.byId;
    return node;
}

StateLock::StateLock(const std::string& recordPath)
{
    const std::string path = recordPath + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    // Held only while one entry is changed: a run on another port waits a moment.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = "cannot lock " + path + ": " + std::strerror(errno);
            ::close(fd);
            return;
        }
    }
    handle_ = fd;
    ok_ = true;
}

StateLock::~StateLock()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_)); // the lock goes with it
}

} // namespace cli
