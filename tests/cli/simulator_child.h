#pragma once
// vqr-sim as a child process on its pseudo-terminal, for the tests that run
// vqr-setup itself: the device it names on its first line, and its log of
// what it received, line by line.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_program.h"

namespace testsupport {

class Simulator {
public:
    explicit Simulator(std::vector<std::string> args = {}) : program_(VQR_SIM_PROGRAM, std::move(args))
    {
        const std::string banner = program_.line(0);
        device_ = banner.substr(banner.rfind(' ') + 1);
        start_ = sawAt("model ", 1).value_or(0) + 1;
    }
    const std::string& device() const { return device_; }
    // The number of the log's first line of what the display received.
    size_t start() const { return start_; }
    // Waits for a log line (from line number from on) that holds text; its number, or none.
    std::optional<size_t> sawAt(const std::string& text, size_t from = 0,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        size_t at = 0;
        size_t found = 0;
        const bool seen = program_.waitForOutput(
            [&](const std::string& l) {
                const size_t n = at++;
                if (n < from || l.find(text) == std::string::npos)
                    return false;
                found = n;
                return true;
            },
            timeout);
        return seen ? std::optional<size_t>(found) : std::nullopt;
    }
    bool saw(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return sawAt(text, 0, timeout).has_value();
    }
    std::vector<std::string> lines() { return program_.outputLines(); }

    // After a program that held the line was killed: its exclusive use let go,
    // as a serial port's last close lets it go.
    bool letGoOfTheLine()
    {
        const size_t from = lines().size();
        program_.signal(SIGUSR1);
        return sawAt("line let go from exclusive use", from).has_value();
    }

    // What the display received since line from, up to a mark written on the
    // line now (a code-table command no run of the tests sends): bytes are read
    // in order, so whatever a program that has ended sent comes before it.
    std::vector<std::string> receivedUntilMark(size_t from)
    {
        const int fd = ::open(device_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return {"(the mark could not be written)"};
        const unsigned char mark[] = {0x1B, 0x74, 0x07};
        const bool written = ::write(fd, mark, sizeof mark) == static_cast<ssize_t>(sizeof mark);
        ::close(fd);
        const std::optional<size_t> at = written ? sawAt("ESC t: code table 7", from) : std::nullopt;
        if (!at)
            return {"(the mark did not arrive)"};
        const std::vector<std::string> all = lines();
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(*at)};
    }

private:
    ChildProgram program_;
    std::string device_;
    size_t start_ = 1;
};

} // namespace testsupport
