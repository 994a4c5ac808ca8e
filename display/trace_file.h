#pragma once
// Where a line trace goes: a file it appends to, or standard error ("-"). One
// file per platform: trace_file_posix.cpp, trace_file_win32.cpp.
#include <memory>
#include <string>

namespace display::trace_file {

class File {
public:
    virtual ~File() = default;
    // The whole line; false with error set when it could not be written.
    virtual bool write(const std::string& line, std::string& error) const = 0;
};

// Opens (or creates) the file for appending, or takes standard error for "-";
// nothing that would be waited on (a FIFO without a reader) is taken. Null
// with error set when it cannot be written.
std::shared_ptr<File> Open(const std::string& path, std::string& error);

// "2026-12-17 10:14:03 UTC".
std::string UtcNow();

} // namespace display::trace_file
