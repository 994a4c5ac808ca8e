#include "settings/profile_file.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "settings/private_profile.h"

namespace settings {
namespace {

// A handle closed when it leaves scope.
struct File {
    HANDLE h;
    explicit File(HANDLE handle) : h(handle) {}
    ~File()
    {
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool valid() const { return h != INVALID_HANDLE_VALUE; }
};

bool WriteAll(HANDLE file, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD step = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(file, bytes.data() + done, step, &n, nullptr) || n == 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

namespace profile_file {

bool ReadWhole(const std::string& path, std::string& out)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    File file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || ::GetFileType(file.h) != FILE_TYPE_DISK)
        return false;
    std::string text;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.h, buffer, sizeof buffer, &n, nullptr))
            return false;
        if (n == 0)
            break;
        text.append(buffer, n);
    }
    out = std::move(text);
    return true;
}

bool Missing(const std::string& path)
{
    if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND;
}

} // namespace profile_file

// A temporary file beside the old one, flushed to disk, then moved over it in
// one step (MoveFileEx with write-through).
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes)
{
    const size_t slash = path.find_last_of("\\/");
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temp = dir + "\\." + base + "." + std::to_string(::GetCurrentProcessId()) + "." +
               std::to_string(::GetTickCount64() + attempt);
        handle = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool ok;
    {
        File file(handle);
        ok = WriteAll(file.h, bytes) && ::FlushFileBuffers(file.h);
    }
    if (ok)
        ok = ::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        ::DeleteFileA(temp.c_str());
        return false;
    }
    return true;
}

} // namespace settings
