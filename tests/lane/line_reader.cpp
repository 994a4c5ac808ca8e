/*
 * Cuts a byte stream into lines under a deadline: next serves complete lines from the buffer
 * first, and polls and reads only when it holds none.
 */
#include "line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace lane {

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool readableBy(int fd, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A passed deadline gives a wait of 0, so input already there is still taken.
        const int n = ::poll(&p, 1, msLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
    }
}

bool LineReader::next(std::string& line, Clock::time_point deadline)
{
    for (;;) {
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        if (ended_ || !readableBy(fd_, deadline))
            return false;
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            ended_ = true;
            // With "abc" left at the end, this call returns it and the next one, finding ended_
            // set and the buffer empty, returns false.
            if (!buffer_.empty()) {
                line.swap(buffer_);
                buffer_.clear();
                return true;
            }
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

} // namespace lane
