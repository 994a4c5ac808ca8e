#include "cli/production_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "cli/text_encoding.h"

namespace cli {

ProductionLog::ProductionLog(const std::string& path)
{
    // Non-blocking, so that a FIFO is refused at once rather than waited on;
    // the type is checked on what was opened.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd_ < 0) {
        const int error = errno;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            error_ = "the log " + path + " is no regular file";
        else
            error_ = "cannot open the log " + path + ": " + std::strerror(error);
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = "the log " + path + " is no regular file";
        ::close(fd_);
        fd_ = -1;
    }
}

ProductionLog::~ProductionLog()
{
    if (fd_ >= 0)
        ::close(fd_);
}

const std::vector<std::string>& ProductionLog::header()
{
    static const std::vector<std::string> names = {"time", "host", "port", "device", "command",
                                                   "values", "kind", "result", "text"};
    return names;
}

bool ProductionLog::append(const std::vector<std::string>& fields)
{
    if (fd_ < 0)
        return false;
    // Whether the file is still empty and the write that follows are one step
    // for every program that logs to it: only one of them writes the header.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st {};
    std::string bytes;
    if (::fstat(fd_, &st) == 0 && st.st_size == 0)
        bytes = CsvLine(header());
    bytes += CsvLine(fields);
    ssize_t written;
    do
        written = ::write(fd_, bytes.data(), bytes.size());
    while (written < 0 && errno == EINTR);
    const int error = errno;
    ::flock(fd_, LOCK_UN);
    if (written == static_cast<ssize_t>(bytes.size()))
        return true;
    error_ = written < 0 ? std::strerror(error) : "only part of the line was written";
    return false;
}

std::string CsvLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        std::string f = ValidUtf8(fields[i]);
        for (char& c : f)
            if (c == '\r' || c == '\n')
                c = ' ';
        if (f.find_first_of(",\"") != std::string::npos || (!f.empty() && (f.front() == ' ' || f.back() == ' '))) {
            std::string quoted = "\"";
            for (char c : f) {
                if (c == '"')
                    quoted += '"';
                quoted += c;
            }
            f = quoted + "\"";
        }
        line += f;
    }
    return line + "\r\n";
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

} // namespace cli
