/*
 * Talks to the emulator's monitor over a Unix stream socket and judges each line by plain text
 * search, without parsing the JSON. connect comes first, since it creates the line reader that
 * command and waitEvent share. Events that command meets before its answer are queued in events_,
 * where waitEvent looks before it reads on.
 */
#include "qmp_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lane {
namespace {

bool holds(const std::string& line, const std::string& text)
{
    return line.find(text) != std::string::npos;
}

} // namespace

QmpClient::~QmpClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool QmpClient::connect(const std::string& socketPath, Clock::time_point deadline, std::string& error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The bound leaves room for the terminating NUL, which the copy below includes: a 108-byte
    // sun_path takes at most 107 characters.
    if (socketPath.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + socketPath;
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The text is built before close, which may overwrite errno.
        error = "cannot connect to " + socketPath + ": " + std::strerror(errno);
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return false;
    }
    lines_ = std::make_unique<LineReader>(fd_);
    std::string greeting;
    if (!lines_->next(greeting, deadline) || !holds(greeting, "\"QMP\"")) {
        error = "no greeting from the emulator's monitor";
        return false;
    }
    return command(R"({"execute": "qmp_capabilities"})", deadline, error);
}

bool QmpClient::command(const std::string& json, Clock::time_point deadline, std::string& error)
{
    if (fd_ < 0) {
        error = "not connected";
        return false;
    }
    const std::string line = json + "\n";
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE would by default end
    // the process.
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        error = std::string("cannot send: ") + std::strerror(errno);
        return false;
    }
    for (std::string answer;;) {
        if (!lines_->next(answer, deadline)) {
            error = "no answer to " + json;
            return false;
        }
        // Tested before "return", so an event whose data holds that word is not taken for the
        // answer.
        if (holds(answer, "\"event\"")) {
            events_.push_back(answer);
            continue;
        }
        if (holds(answer, "\"return\""))
            return true;
        error = answer;
        return false;
    }
}

bool QmpClient::waitEvent(const std::string& name, const std::string& holding, Clock::time_point deadline)
{
    // The match is textual, so the single space after the colon counts.
    const std::string tag = "\"event\": \"" + name + "\"";
    auto matches = [&](const std::string& line) { return holds(line, tag) && holds(line, holding); };
    for (;;) {
        // The oldest match is taken and the others stay queued for later calls; an empty holding
        // matches on the name alone.
        const auto found = std::find_if(events_.begin(), events_.end(), matches);
        if (found != events_.end()) {
            events_.erase(found);
            return true;
        }
        std::string line;
        if (!lines_->next(line, deadline))
            return false;
        if (holds(line, "\"event\""))
            events_.push_back(line);
    }
}

} // namespace lane
