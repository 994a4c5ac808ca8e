// The record's lock (flock on a file beside it), its default place and the
// key of a display: its /dev/serial/by-id/ link, else its resolved path.
#include "cli/state_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "serial/port_discovery.h"

namespace cli {

std::string DefaultStatePath()
{
    return PosixStatePath(::geteuid() == 0, std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

std::string NoStatePlaceReason()
{
    const char* home = std::getenv("HOME");
    return home && home[0] ? "HOME (" + std::string(home) + ") is no absolute path, nor is XDG_STATE_HOME"
                           : std::string("HOME is not set, nor is XDG_STATE_HOME");
}

std::string RecordTarget(const std::string& path)
{
    // Link by link, as open() follows them, so that a link to a file that does
    // not exist yet still leads to where the file will be.
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(at.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<size_t>(n) >= buffer.size())
            return at;
        const std::string link(buffer.data(), static_cast<size_t>(n));
        const size_t slash = at.rfind('/');
        at = link.starts_with('/') || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
    }
    return at;
}

bool NothingAt(const std::string& path)
{
    // A link to nothing counts: the record is made at its target.
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::int64_t ProcessId()
{
    return ::getpid();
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
