/*
 * Appends trace lines through a Windows handle, either the process's standard error or a file
 * opened here. Open turns down an unusable target with a reason, and a path's handle has its type
 * checked before a HandleFile takes it. Others may read or write the file while the trace has it
 * open, but not delete or rename it, as the share mode leaves that out. An opened handle is closed
 * with its HandleFile; standard error stays open.
 */
#include "display/trace_file.h"

#include <windows.h>

#include <cstdio>

#include "platform/utf16_win32.h"
#include "serial/win32_error.h"

namespace display::trace_file {
namespace {

class HandleFile : public File {
public:
    HandleFile(HANDLE h, bool owned, std::string path) : h_(h), owned_(owned), path_(std::move(path)) {}
    ~HandleFile() override
    {
        if (owned_)
            ::CloseHandle(h_);
    }
    HandleFile(const HandleFile&) = delete;
    HandleFile& operator=(const HandleFile&) = delete;

    bool write(const std::string& line, std::string& error) const override
    {
        size_t done = 0;
        while (done < line.size()) {
            DWORD n = 0;
            // A call may succeed with fewer bytes than asked, so the loop goes on from done until
            // the line is out.
            if (!::WriteFile(h_, line.data() + done, static_cast<DWORD>(line.size() - done), &n, nullptr)) {
                error = path_ + ": " + serial::win32::errorText(::GetLastError());
                return false;
            }
            // Success without a byte taken would repeat the same call forever, so it ends as an
            // error.
            if (n == 0) {
                error = path_ + ": nothing written";
                return false;
            }
            done += n;
        }
        return true;
    }

private:
    HANDLE h_;
    bool owned_;
    std::string path_;
};

} // namespace

std::string UtcNow()
{
    SYSTEMTIME t{};
    ::GetSystemTime(&t);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return text;
}

std::shared_ptr<File> Open(const std::string& path, std::string& error)
{
    if (path == "-") {
        const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
        // The handle is null when the process has no standard error, as a windowed program may
        // not, and INVALID_HANDLE_VALUE when the call itself fails.
        if (err == nullptr || err == INVALID_HANDLE_VALUE) {
            error = "no standard error";
            return nullptr;
        }
        return std::make_shared<HandleFile>(err, false, "standard error");
    }
    if (path.empty()) {
        error = "needs a file name, or - for standard error";
        return nullptr;
    }
    const std::optional<std::wstring> wide = platform::Utf16FromUtf8(path);
    if (!wide) {
        error = "cannot open " + path + ": the name is no valid UTF-8";
        return nullptr;
    }
    // Opened for appending only: each write goes to the file's end. A pipe's
    // open does not wait, and a pipe is refused below; a disk file or a
    // character device (NUL, the console) is taken, as on Linux.
    const HANDLE h = ::CreateFileW(wide->c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot open " + path + ": " + serial::win32::errorText(::GetLastError());
        return nullptr;
    }
    // Pipes and handles whose type cannot be told are both refused.
    const DWORD type = ::GetFileType(h);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
        ::CloseHandle(h);
        error = "cannot write " + path + ": no regular file";
        return nullptr;
    }
    return std::make_shared<HandleFile>(h, true, path);
}

} // namespace display::trace_file
