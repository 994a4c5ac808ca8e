#pragma once
// The production log: one CSV line per run, appended. Each line goes to the
// file in one write on a file opened for appending, under a lock of the whole
// file, so programs logging to one file at once never mix their lines, and a
// run that is killed loses at most its own line. A file that is new or empty
// gets the header first; on Windows a UTF-8 byte-order mark before it, for
// Excel (the Linux log has none). Only a regular file is taken, and the open never
// waits (a FIFO is refused at once). The file access is per platform:
// production_log_posix.cpp (flock), production_log_win32.cpp (LockFileEx).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cli {

class ProductionLog {
public:
    // Opens (or creates) the file; check ok() before anything is sent.
    explicit ProductionLog(const std::string& path);
    ~ProductionLog();
    ProductionLog(const ProductionLog&) = delete;
    ProductionLog& operator=(const ProductionLog&) = delete;

    // How long a line waits for the lock that another program holds (a program
    // that keeps the file locked must not hang a run whose settings are stored).
    static constexpr std::chrono::seconds LockWait{5};
    // Told, once, when the line has to wait for the lock.
    std::function<void(const std::string&)> OnWait;

    bool ok() const { return file_ != -1; }
    // The file could not be opened since another program holds it open and
    // shares it with none (Windows): no fault of the arguments.
    bool heldOpen() const { return heldOpen_; }
    const std::string& error() const { return error_; }

    // The fields of one run, in the header's order (UTF-8 text). False when
    // the line could not be written whole; error() then says why.
    bool append(const std::vector<std::string>& fields);

    static const std::vector<std::string>& header();

private:
    // What is said while a line waits for the lock, and when the wait ran out.
    std::string WaitingText() const;
    static std::string HeldText();

    // The descriptor, or on Windows the handle; -1 when not open.
    std::intptr_t file_ = -1;
    std::string path_;
    std::string error_;
    bool heldOpen_ = false;
};

// How a try of a lock went.
enum class LockTry { Taken, HeldByAnother, Failed };

// A lock that another program may hold: taken at once when it is free; else
// waited for at most wait, on a thread of its own since a lock call cannot be
// cut short, after telling waiting. True when it was taken. When the wait ran
// out the thread gives the lock back (release) as soon as it gets it, and then
// ends (done). blocking is called on that thread; release and done too when the
// wait ran out, else done alone.
bool LockWithin(const std::function<LockTry()>& tryLock, std::function<bool()> blocking,
                std::function<void()> release, std::function<void()> done, std::chrono::milliseconds wait,
                const std::function<void()>& waiting);

// One CSV line (RFC 4180 quoting), ending in CR LF. Line breaks inside a field
// become spaces, so that each run stays on one line; bytes that are no valid
// UTF-8 become U+FFFD.
std::string CsvLine(const std::vector<std::string>& fields);

// The local time in ISO 8601 with its zone: 2026-12-17T05:14:03+01:00.
std::string IsoLocalTime();

// This machine's name, for the log; empty when it has none.
std::string HostName();

} // namespace cli
