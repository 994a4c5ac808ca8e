/*
 * Appends trace lines through a POSIX descriptor, either the process's standard error or a file
 * opened here. Open settles what the target is and asks for blocking mode again before a FileSink
 * takes the descriptor; from then on write either puts out the whole line or reports why not. An
 * opened file is closed by its sink, while standard error is left open.
 */
#include "display/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace display::trace_file {
namespace {

std::string UtcNowText()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    char text[32] = {};
    if (::gmtime_r(&now, &tm))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

// Writes the whole line to fd; the descriptor is closed with the last owner.
class FileSink : public File {
public:
    FileSink(int fd, bool owned, std::string path) : fd_(fd), owned_(owned), path_(std::move(path)) {}
    ~FileSink()
    {
        if (owned_)
            ::close(fd_);
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool write(const std::string& line, std::string& error) const override
    {
        size_t done = 0;
        while (done < line.size()) {
            // The call may take only part of the line: with 60 of 90 bytes taken, the next turn
            // sends the last 30 from offset 60. A signal before any byte was taken repeats the
            // call; a result of 0 ends as an error, since repeating it could go on forever.
            const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                error = path_ + ": " + (n < 0 ? std::strerror(errno) : "nothing written");
                return false;
            }
        }
        return true;
    }

private:
    int fd_;
    bool owned_;
    std::string path_;
};

} // namespace

std::string UtcNow()
{
    return UtcNowText();
}

std::shared_ptr<File> Open(const std::string& path, std::string& error)
{
    if (path == "-")
        return std::make_shared<FileSink>(STDERR_FILENO, false, "standard error");
    {
        if (path.empty()) {
            error = "needs a file name, or - for standard error";
            return nullptr;
        }
        // Non-blocking first, so that a FIFO without a reader is refused rather than waited for.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
        if (fd < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        struct stat st {};
        // The test is made on the open descriptor, so it describes the very object that will be
        // written, even if the path is changed meanwhile.
        if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
            error = "cannot write " + path + ": no regular file";
            ::close(fd);
            return nullptr;
        }
        // Left non-blocking, a slow terminal could answer EAGAIN, which write reports as a
        // failure, and the trace would stop there.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return std::make_shared<FileSink>(fd, true, path);
    }
}

} // namespace display::trace_file
