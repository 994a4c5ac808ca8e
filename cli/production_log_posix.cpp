#include "cli/production_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace cli {

ProductionLog::ProductionLog(const std::string& path) : path_(path)
{
    // Non-blocking, so that a FIFO is refused at once rather than waited on;
    // the type is checked on what was opened.
    file_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (file_ < 0) {
        const int error = errno;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            error_ = "the log " + path + " is no regular file";
        else
            error_ = "cannot open the log " + path + ": " + std::strerror(error);
        return;
    }
    struct stat st {};
    if (::fstat(static_cast<int>(file_), &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = "the log " + path + " is no regular file";
        ::close(static_cast<int>(file_));
        file_ = -1;
    }
}

ProductionLog::~ProductionLog()
{
    if (file_ >= 0)
        ::close(static_cast<int>(file_));
}

bool ProductionLog::append(const std::vector<std::string>& fields)
{
    if (file_ < 0)
        return false;
    // Whether the file is still empty and the write that follows are one step
    // for every program that logs to it: only one of them writes the header.
    // The waiting thread locks through a descriptor of its own of the same open
    // file, which it closes when it ends: the lock is the open file's.
    const int fd = static_cast<int>(file_);
    const int waiter = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const bool locked = LockWithin(
        [fd] {
            while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK)
                    return LockTry::HeldByAnother;
                if (errno != EINTR)
                    return LockTry::Failed;
            }
            return LockTry::Taken;
        },
        [waiter] {
            while (::flock(waiter, LOCK_EX) != 0)
                if (errno != EINTR)
                    return false;
            return true;
        },
        [waiter] { ::flock(waiter, LOCK_UN); }, [waiter] { ::close(waiter); },
        std::chrono::duration_cast<std::chrono::milliseconds>(LockWait), [this] {
            if (OnWait)
                OnWait(WaitingText());
        });
    if (!locked) {
        error_ = HeldText();
        return false;
    }
    struct stat st {};
    std::string bytes;
    if (::fstat(static_cast<int>(file_), &st) == 0 && st.st_size == 0)
        bytes = CsvLine(header());
    bytes += CsvLine(fields);
    ssize_t written;
    do
        written = ::write(static_cast<int>(file_), bytes.data(), bytes.size());
    while (written < 0 && errno == EINTR);
    const int error = errno;
    ::flock(static_cast<int>(file_), LOCK_UN);
    if (written == static_cast<ssize_t>(bytes.size()))
        return true;
    error_ = written < 0 ? std::strerror(error) : "only part of the line was written";
    return false;
}

std::string IsoLocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // %z gives +0100; the extended form wants +01:00.
    if (n < 5)
        return std::string(text, n);
    return std::string(text, n - 2) + ":" + std::string(text + n - 2, 2);
}

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace cli
