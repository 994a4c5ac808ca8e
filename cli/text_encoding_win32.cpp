#include "cli/text_encoding.h"

#include <windows.h>

#include "platform/utf16_win32.h"

namespace cli {

std::optional<std::string> DisplayFromUtf8(const std::string& utf8)
{
    if (utf8.empty())
        return std::string();
    const UINT page = ::GetACP();
    // A machine set to UTF-8 as its ANSI code page has no single-byte page to
    // give: the display then takes Latin-1, as on Linux.
    if (page == CP_UTF8)
        return Latin1FromUtf8(utf8);
    const std::optional<std::wstring> utf16 = platform::Utf16FromUtf8(utf8);
    if (!utf16)
        return std::nullopt;
    const std::wstring& wide = *utf16;
    BOOL usedDefault = FALSE;
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, &usedDefault);
    // One byte per character, none replaced ("?" for what the page lacks) nor
    // fitted (e for é): a double-byte page's characters are refused too.
    if (n != static_cast<int>(wide.size()) || usedDefault)
        return std::nullopt;
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                          nullptr, &usedDefault);
    if (usedDefault)
        return std::nullopt;
    return out;
}

std::string Utf8FromDisplay(const std::string& bytes)
{
    if (bytes.empty())
        return {};
    if (::GetACP() == CP_UTF8)
        return Utf8FromLatin1(bytes);
    const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0)
        return ValidUtf8(bytes);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return platform::Utf8FromUtf16(wide);
}

} // namespace cli
