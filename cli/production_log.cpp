/*
 * Holds the parts of the production log that need no platform call: taking a lock within a time
 * limit, the texts about the wait, the column names and the CSV form of a line. The lock itself
 * comes in as callbacks, so LockWithin decides only when each is called and on which thread.
 */
#include "cli/production_log.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/text_encoding.h"

namespace cli {

// done runs once on either path: in the caller when the first try settles it, else on the detached
// thread, possibly after this function has returned.
bool LockWithin(const std::function<LockTry()>& tryLock, std::function<bool()> blocking,
                std::function<void()> release, std::function<void()> done, std::chrono::milliseconds wait,
                const std::function<void()>& waiting)
{
    const LockTry first = tryLock();
    if (first != LockTry::HeldByAnother) {
        done();
        return first == LockTry::Taken;
    }
    waiting();
    // Shared with the waiting thread, which may outlive this call.
    struct Wait {
        std::mutex mutex;
        std::condition_variable ended;
        bool finished = false;
        bool taken = false;
        bool abandoned = false;
    };
    const auto w = std::make_shared<Wait>();
    std::thread([w, blocking = std::move(blocking), release = std::move(release), done = std::move(done)] {
        const bool taken = blocking();
        bool giveBack = false;
        {
            std::lock_guard lock(w->mutex);
            w->finished = true;
            w->taken = taken;
            giveBack = taken && w->abandoned;
        }
        w->ended.notify_all();
        if (giveBack)
            release();
        done();
    }).detach();
    std::unique_lock lock(w->mutex);
    if (w->ended.wait_for(lock, wait, [&] { return w->finished; }))
        return w->taken;
    // Set under the mutex that also guards finished: either the caller saw the result in time, or
    // the thread finds abandoned set and releases the lock, so a late lock does not stay held.
    w->abandoned = true;
    return false;
}

std::string ProductionLog::WaitingText() const
{
    return "waiting for the log " + path_ + ": another program holds its lock (at most " +
           std::to_string(LockWait.count()) + " seconds)";
}

std::string ProductionLog::HeldText()
{
    return "another program held its lock for " + std::to_string(LockWait.count()) + " seconds";
}

const std::vector<std::string>& ProductionLog::header()
{
    static const std::vector<std::string> names = {"time", "host", "port", "device", "command",
                                                   "values", "kind", "result", "text"};
    return names;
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
        // Quotes inside are doubled: a "b", c becomes "a ""b"", c". A space at either end is
        // quoted too, including one that was a line break before the loop above.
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

} // namespace cli
