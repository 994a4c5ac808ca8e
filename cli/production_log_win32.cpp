#include "cli/production_log.h"

#include <windows.h>

#include <cctype>
#include <cstdio>

#include "platform/utf16_win32.h"
#include "serial/win32_error.h"

namespace cli {
namespace {

HANDLE Handle(std::intptr_t file)
{
    return reinterpret_cast<HANDLE>(file);
}

// A device's name: \\.\COM1, \\?\..., CON, NUL, COM1 or LPT1 (with or without
// an extension or a folder before it). Opening one is no check: opening a COM
// port raises its DTR, and a console or a pipe may block.
bool DeviceName(const std::string& path)
{
    if (path.starts_with("\\\\.\\") || path.starts_with("//./") || path.starts_with("\\\\?\\"))
        return true;
    const size_t slash = path.find_last_of("\\/:");
    std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '0' &&
           base[3] <= '9';
}

} // namespace

ProductionLog::ProductionLog(const std::string& path) : path_(path)
{
    const std::optional<std::wstring> wide = platform::Utf16FromUtf8(path);
    if (!wide || wide->empty() || DeviceName(path)) {
        error_ = "the log " + path + " is no regular file";
        return;
    }
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error_ = "the log " + path + " is no regular file";
        return;
    }
    // Shared with other programs that log to it, as on Linux; the lock makes
    // each line one step.
    const HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        heldOpen_ = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        error_ = heldOpen_ ? "the log " + path +
                                 " is open in another program that shares it with none (a spreadsheet program, "
                                 "say): close it there"
                           : "cannot open the log " + path + ": " + serial::win32::errorText(error);
        return;
    }
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        error_ = "the log " + path + " is no regular file";
        return;
    }
    file_ = reinterpret_cast<std::intptr_t>(h);
}

ProductionLog::~ProductionLog()
{
    if (file_ != -1)
        ::CloseHandle(Handle(file_));
}

bool ProductionLog::append(const std::vector<std::string>& fields)
{
    if (file_ == -1)
        return false;
    const HANDLE h = Handle(file_);
    // Whether the file is still empty and the write that follows are one step
    // for every program that logs to it: only one of them writes the header.
    // The waiting thread locks through a handle of its own of the same file,
    // which it closes when it ends.
    HANDLE waiter = INVALID_HANDLE_VALUE;
    ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &waiter, 0, FALSE, DUPLICATE_SAME_ACCESS);
    DWORD lockError = 0;
    const bool locked = LockWithin(
        [h, &lockError] {
            OVERLAPPED whole{};
            if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
                return LockTry::Taken;
            lockError = ::GetLastError();
            return lockError == ERROR_LOCK_VIOLATION || lockError == ERROR_IO_PENDING ? LockTry::HeldByAnother
                                                                                       : LockTry::Failed;
        },
        [waiter] {
            OVERLAPPED whole{};
            return waiter != INVALID_HANDLE_VALUE &&
                   ::LockFileEx(waiter, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
        },
        [waiter] {
            OVERLAPPED whole{};
            ::UnlockFileEx(waiter, 0, MAXDWORD, MAXDWORD, &whole);
        },
        [waiter] {
            if (waiter != INVALID_HANDLE_VALUE)
                ::CloseHandle(waiter);
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(LockWait), [this] {
            if (OnWait)
                OnWait(WaitingText());
        });
    if (!locked) {
        error_ = lockError == ERROR_LOCK_VIOLATION || lockError == ERROR_IO_PENDING
                     ? HeldText()
                     : "cannot lock the log: " + serial::win32::errorText(lockError);
        return false;
    }
    std::string bytes;
    LARGE_INTEGER size{};
    // A new log starts with UTF-8's byte-order mark: Excel, which opens it,
    // reads it as UTF-8 then, and as the ANSI code page without it.
    if (::GetFileSizeEx(h, &size) && size.QuadPart == 0)
        bytes = "\xEF\xBB\xBF" + CsvLine(header());
    bytes += CsvLine(fields);
    // Both offsets all ones: written at the file's end, as a file opened for
    // appending writes.
    OVERLAPPED atEnd{};
    atEnd.Offset = MAXDWORD;
    atEnd.OffsetHigh = MAXDWORD;
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &atEnd);
    const DWORD error = ::GetLastError();
    OVERLAPPED unlock{};
    ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &unlock);
    if (wrote && written == bytes.size())
        return true;
    error_ = !wrote ? serial::win32::errorText(error) : "only part of the line was written";
    return false;
}

std::string IsoLocalTime()
{
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    // The zone as the offset from UTC now, daylight saving time included.
    TIME_ZONE_INFORMATION zone{};
    LONG bias = 0; // minutes west of UTC
    switch (::GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_STANDARD: bias = zone.Bias + zone.StandardBias; break;
    case TIME_ZONE_ID_DAYLIGHT: bias = zone.Bias + zone.DaylightBias; break;
    case TIME_ZONE_ID_UNKNOWN: bias = zone.Bias; break;
    default: break;
    }
    const LONG east = -bias;
    const LONG magnitude = east < 0 ? -east : east;
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02ld:%02ld", local.wYear, local.wMonth,
                  local.wDay, local.wHour, local.wMinute, local.wSecond, east < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return text;
}

std::string HostName()
{
    // The DNS host name, as gethostname gives it on Linux; in UTF-16, so that
    // a name beyond the ANSI code page reaches the log whole.
    wchar_t name[256] = {};
    DWORD size = sizeof name / sizeof name[0];
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    return platform::Utf8FromUtf16(std::wstring_view(name, size));
}

} // namespace cli
