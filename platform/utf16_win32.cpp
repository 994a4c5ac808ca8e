/*
 * Converts in two passes: the first call asks for the length, the second fills a string of that
 * size. Lengths are passed explicitly, so the input needs no terminator.
 */
#include "platform/utf16_win32.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace platform {

std::optional<std::wstring> Utf16FromUtf8(std::string_view utf8)
{
    // The API rejects a length of zero, which would otherwise look like invalid text.
    if (utf8.empty())
        return std::wstring();
    if (utf8.size() > static_cast<size_t>(INT_MAX))
        return std::nullopt;
    const int size = static_cast<int>(utf8.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0)
        return std::nullopt;
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), n) != n)
        return std::nullopt;
    return out;
}

std::string Utf8FromUtf16(std::wstring_view wide)
{
    // Text from Windows (arguments, names, messages) is far below the API's int
    // sizes; anything longer is cut there rather than misread.
    const int size = static_cast<int>(std::min<size_t>(wide.size(), INT_MAX / 3));
    if (size == 0)
        return {};
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair four for its two
    // units, so with the cut at INT_MAX / 3 the length still fits an int.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    const int written = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(written > 0 ? written : 0));
    return out;
}

} // namespace platform
