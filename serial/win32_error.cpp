#include "serial/win32_error.h"

#include <windows.h>

namespace serial::win32 {

CommErrorKind classifyCommError(uint32_t error)
{
    switch (error) {
    // A pulled adapter: FTDI's driver answers OPERATION_ABORTED, PL2303's
    // BAD_COMMAND, others ACCESS_DENIED, DEVICE_REMOVED or GEN_FAILURE. A purge
    // also gives OPERATION_ABORTED; the backend tells the two apart by its own
    // purge count before it asks here.
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_READY:
    case ERROR_FILE_NOT_FOUND:
        return CommErrorKind::Gone;
    case ERROR_OPERATION_ABORTED:
        return CommErrorKind::Aborted;
    default:
        return CommErrorKind::Failed;
    }
}

std::string errorText(uint32_t error)
{
    char buffer[512];
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                     error & ~NoCommStateBit, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), buffer,
                                     sizeof buffer, nullptr);
    std::string text(buffer, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty())
        text = "unknown error";
    return text + " (error " + std::to_string(error & ~NoCommStateBit) + ")";
}

} // namespace serial::win32
