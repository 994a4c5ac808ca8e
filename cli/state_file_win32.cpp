// The record's lock (LockFileEx on a file beside it), its default place under
// %ProgramData% and the key of a display: its COM name, with the adapter's
// device instance id when SetupAPI knows it.
#include "cli/state_record.h"

#include <windows.h>

#include <cstdlib>
#include <optional>

#include "platform/utf16_win32.h"
#include "serial/port_discovery.h"
#include "serial/port_listing.h"
#include "serial/win32_error.h"

namespace cli {

std::string DefaultStatePath()
{
    return WindowsStatePath(std::getenv("ProgramData"));
}

std::string NoStatePlaceReason()
{
    return "%ProgramData% is not set";
}

std::string RecordTarget(const std::string& path)
{
    return path;
}

bool NothingAt(const std::string& path)
{
    const std::optional<std::wstring> wide = platform::Utf16FromUtf8(path);
    if (!wide || wide->empty() || ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    // The folder above it may be missing too, as %ProgramData%\vqr-setup is before the first run.
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::int64_t ProcessId()
{
    return static_cast<std::int64_t>(::GetCurrentProcessId());
}

std::string ResolvedDevice(const std::string& device)
{
    return device;
}

std::string DisplayKey(int portNo, const std::string& device)
{
    const std::string name = serial::portNameOf(device);
    const std::string com = name.empty() ? "COM" + std::to_string(portNo) : name;
    for (const serial::SerialPortInfo& port : serial::discoverSerialPorts())
        if (port.name == com && !port.instanceId.empty())
            return com + " " + port.instanceId;
    return com;
}

StateLock::StateLock(const std::string& recordPath)
{
    const std::optional<std::wstring> wide = platform::Utf16FromUtf8(recordPath + ".lock");
    if (!wide) {
        error_ = "cannot open " + recordPath + ".lock";
        return;
    }
    HANDLE file = ::CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = "cannot open " + recordPath + ".lock: " + serial::win32::errorText(::GetLastError());
        return;
    }
    // Held only while one entry is changed: a run on another port waits a moment.
    OVERLAPPED whole{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        error_ = "cannot lock " + recordPath + ".lock: " + serial::win32::errorText(::GetLastError());
        ::CloseHandle(file);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    ok_ = true;
}

StateLock::~StateLock()
{
    if (ok_)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); // the lock goes with it
}

} // namespace cli
