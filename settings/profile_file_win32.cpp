/*
 * Reads the settings file whole and replaces it whole through Win32, and converts its text between
 * UTF-8 and the ANSI code page. Paths come in as UTF-8 and are turned into UTF-16 first; one that
 * is empty or can't be converted is refused before any file is touched. File owns an open handle
 * for the length of a scope, and the replacement relies on that scope ending before the move.
 * Nothing is kept between calls.
 */
#include "settings/profile_file.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/utf16_win32.h"
#include "settings/private_profile.h"

namespace settings {
namespace {

// A handle closed when it leaves scope.
struct File {
    HANDLE h;
    explicit File(HANDLE handle) : h(handle) {}
    ~File()
    {
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, and there is then
        // nothing to close.
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
    // A copy would close the same handle a second time.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool valid() const { return h != INVALID_HANDLE_VALUE; }
};

bool WriteAll(HANDLE file, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile counts in a 32-bit DWORD, so a larger size_t would be cut short; steps of at
        // most 1 GiB keep the count exact.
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
    const std::optional<std::wstring> wide = platform::Utf16FromUtf8(path);
    if (!wide || wide->empty())
        return false;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // Sharing everything lets the read succeed while another program has the file open, and
    // doesn't stop that program from renaming or deleting it.
    File file(::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A device name can open like a file; only a disk file is read.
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
    // Set only once the end is reached, so a failed read leaves the caller's text as it was.
    out = std::move(text);
    return true;
}

bool Missing(const std::string& path)
{
    // A name that is no UTF-8 names no file the program could make: not missing.
    const std::optional<std::wstring> wide = platform::Utf16FromUtf8(path);
    if (!wide || wide->empty())
        return false;
    if (::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD error = ::GetLastError();
    // Other errors, such as a missing directory or denied access, are not taken for an absent
    // file, so no write starts from empty on their account.
    return error == ERROR_FILE_NOT_FOUND;
}

std::string SingleByteFromUtf8(const std::string& utf8)
{
    const std::optional<std::wstring> wide = platform::Utf16FromUtf8(utf8);
    if (!wide || wide->empty())
        return {};
    const int size = static_cast<int>(wide->size());
    // The first call only measures, the second fills. The length is passed explicitly, so no
    // closing NUL is counted or written.
    const int n = ::WideCharToMultiByte(CP_ACP, 0, wide->data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_ACP, 0, wide->data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

char32_t FirstWithoutSingleByte(const std::string& utf8)
{
    const std::optional<std::wstring> wide = platform::Utf16FromUtf8(utf8);
    // Text that can't be converted has no code point to name, so U+FFFD stands for it.
    if (!wide)
        return 0xFFFD;
    // WideCharToMultiByte accepts neither WC_NO_BEST_FIT_CHARS nor a used-default flag for UTF-8,
    // so with that code page the test is simply whether the code point is above U+00FF.
    const bool utf8Page = ::GetACP() == CP_UTF8;
    for (size_t i = 0; i < wide->size(); ++i) {
        char32_t cp = (*wide)[i];
        size_t units = 1;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide->size()) {
            // A surrogate pair is tested as one character: D83D DE00 gives 0x10000 + (0x3D << 10)
            // + 0x200 = U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + ((*wide)[i + 1] - 0xDC00);
            units = 2;
        }
        bool lost = cp > 0xFF;
        if (!utf8Page) {
            // One byte, none put in for it ('?') nor fitted (e for é).
            char bytes[8];
            BOOL usedDefault = FALSE;
            const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide->data() + i, static_cast<int>(units),
                                                bytes, sizeof bytes, nullptr, &usedDefault);
            // A failed call (0 bytes) and a double-byte character (2 bytes) count as lost too.
            lost = n != 1 || usedDefault;
        }
        if (lost)
            return cp;
        // The loop adds one itself, so only the second half of a pair is left to pass over.
        i += units - 1;
    }
    return 0;
}

const char* NewLineEnd()
{
    return "\r\n";
}

std::string Utf8FromSingleByte(const std::string& bytes)
{
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (bytes.empty())
        return {};
    const int size = static_cast<int>(bytes.size());
    const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), n);
    return platform::Utf8FromUtf16(wide);
}

} // namespace profile_file

// A temporary file beside the old one, flushed to disk, then moved over it in
// one step (MoveFileEx with write-through).
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, std::string* why)
{
    // The code is passed in rather than read here, because clean-up calls made before fail may
    // change the last error.
    auto fail = [why](DWORD error) {
        if (why)
            *why = std::system_category().message(static_cast<int>(error));
        return false;
    };
    const std::optional<std::wstring> wide = platform::Utf16FromUtf8(path);
    if (!wide || wide->empty())
        return fail(ERROR_INVALID_NAME);
    const size_t slash = wide->find_last_of(L"\\/");
    // A path such as "\a.ini" keeps its one leading separator as the directory; "C:\x\a.ini" gives
    // "C:\x".
    const std::wstring dir = slash == std::wstring::npos ? L"." : wide->substr(0, slash == 0 ? 1 : slash);
    const std::wstring base = slash == std::wstring::npos ? *wide : wide->substr(slash + 1);
    std::wstring temp;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // CREATE_NEW refuses a name already in use, so an existing file is never overwritten. Adding
    // the attempt number gives a new name even when the tick count hasn't moved; any error but a
    // taken name ends the search.
    for (unsigned attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temp = dir + L"\\." + base + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
               std::to_wstring(::GetTickCount64() + attempt);
        handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            return fail(::GetLastError());
    }
    if (handle == INVALID_HANDLE_VALUE)
        return fail(ERROR_FILE_EXISTS);
    DWORD error = 0;
    {
        // The block closes the handle before the move: it was opened without sharing, and
        // MoveFileExW would fail while it is open. The error is read before the destructor runs.
        File file(handle);
        if (!WriteAll(file.h, bytes) || !::FlushFileBuffers(file.h))
            error = ::GetLastError();
    }
    if (error == 0 &&
        !::MoveFileExW(temp.c_str(), wide->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = ::GetLastError();
    // The old file is still in place here; only the temporary one is removed.
    if (error != 0) {
        ::DeleteFileW(temp.c_str());
        return fail(error);
    }
    return true;
}

} // namespace settings
