/*
 * Starts a program with its standard output and error on two pipes, each drained by a thread that
 * splits the bytes into lines. Both threads and the waiting methods share one mutex and one
 * condition variable. A negative status_ means the child has not been reaped yet, which is what
 * permits signalling it. Once wait() has reaped it and joined the readers, the collected lines are
 * final.
 */
#include "tests/support/child_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace testsupport {

ChildProgram::ChildProgram(const std::string& program, std::vector<std::string> args)
{
    int out[2], err[2];
    if (pipe(out) != 0)
        throw std::runtime_error("no pipe");
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    args.insert(args.begin(), program);
    // The pointers lead into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If the parent kept the write ends, the readers would never see end of file and joining them
    // would hang.
    close(out[1]);
    close(err[1]);
    // A throwing constructor runs no destructor, so the read ends are closed here; from the thread
    // starts on, the readers close them.
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }
    outReader_ = std::thread([this, fd = out[0]] { read(fd, out_); });
    errReader_ = std::thread([this, fd = err[0]] { read(fd, err_); });
}

ChildProgram::~ChildProgram()
{
    // After reaping, the pid may belong to another process, so it is not killed then.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outReader_.joinable())
        outReader_.join();
    if (errReader_.joinable())
        errReader_.join();
}

void ChildProgram::read(int fd, Stream& stream)
{
    // Carries an unfinished line over to the next read: "ab\nc" then "d\n" gives "ab" and "cd".
    std::string partial;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard lock(mutex_);
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                stream.lines.push_back(partial);
                partial.clear();
            } else {
                partial += buffer[i];
            }
        }
        changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    // Output that ends without a newline still counts as a line.
    if (!partial.empty())
        stream.lines.push_back(partial);
    stream.ended = true;
    changed_.notify_all();
}

std::string ChildProgram::line(size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return out_.lines.size() > n || out_.ended; });
    return n < out_.lines.size() ? out_.lines[n] : std::string();
}

bool ChildProgram::waitFor(Stream& stream, const std::function<bool(const std::string&)>& done,
                           std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // Keeps its place across wake-ups, so done sees each line once, beginning with those already
    // there. It runs with mutex_ held and must not call this object's locking methods.
    size_t checked = 0;
    return changed_.wait_for(lock, timeout, [&] {
        for (; checked < stream.lines.size(); ++checked)
            if (done(stream.lines[checked]))
                return true;
        // The end of the stream also stops the wait; only a match leaves checked short of the line
        // count.
        return stream.ended;
    }) && checked < stream.lines.size();
}

bool ChildProgram::waitForOutput(const std::function<bool(const std::string&)>& done,
                                 std::chrono::milliseconds timeout)
{
    return waitFor(out_, done, timeout);
}

bool ChildProgram::waitForError(const std::function<bool(const std::string&)>& done,
                                std::chrono::milliseconds timeout)
{
    return waitFor(err_, done, timeout);
}

void ChildProgram::signal(int sig)
{
    if (pid_ > 0 && status_ < 0)
        kill(pid_, sig);
}

int ChildProgram::wait()
{
    if (status_ < 0 && pid_ > 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // A program ended by SIGKILL (9), for example, gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The pipes may still hold output after the exit, so the readers finish before the status is
    // returned.
    if (outReader_.joinable())
        outReader_.join();
    if (errReader_.joinable())
        errReader_.join();
    return status_;
}

int ChildProgram::stop(std::vector<std::string>& output)
{
    signal(SIGTERM);
    const int status = wait();
    output = outputLines();
    return status;
}

std::vector<std::string> ChildProgram::outputLines()
{
    std::lock_guard lock(mutex_);
    return out_.lines;
}

std::vector<std::string> ChildProgram::errorLines()
{
    std::lock_guard lock(mutex_);
    return err_.lines;
}

} // namespace testsupport
