#pragma once
// A program of ours run as a child process in a test: its standard output and
// standard error are read line by line as they come, and it can be signalled
// and waited for.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ChildProgram {
public:
    ChildProgram(const std::string& program, std::vector<std::string> args);
    ~ChildProgram(); // kills it if it still runs
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t pid() const { return pid_; }

    // Waits for line number n (0 first) of standard output; empty when the
    // output ended before it or the time-out passed.
    std::string line(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until a line of standard output (or error) satisfies done; true when one does.
    bool waitForOutput(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool waitForError(const std::function<bool(const std::string&)>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

    void signal(int sig);
    // Waits for the program to end (and its output to close); its exit status,
    // or 128 + the signal that ended it.
    int wait();
    // SIGTERM, then wait(); everything it printed on standard output.
    int stop(std::vector<std::string>& output);

    std::vector<std::string> outputLines();
    std::vector<std::string> errorLines();

private:
    struct Stream {
        std::vector<std::string> lines;
        bool ended = false;
    };
    void read(int fd, Stream& stream);
    bool waitFor(Stream& stream, const std::function<bool(const std::string&)>& done,
                 std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int status_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    Stream out_;
    Stream err_;
    std::thread outReader_;
    std::thread errReader_;
};

} // namespace testsupport
