#pragma once
// Windows' own text is UTF-16; the program's is UTF-8 throughout (arguments,
// paths, settings, messages). The one conversion between them for the Win32
// code of every layer: file and device names go to the wide (...W) calls
// through it, and what Windows hands back comes through it.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// None when the text is no valid UTF-8 (a stray or missing continuation byte,
// an overlong form, an encoded surrogate); an empty text gives an empty one.
std::optional<std::wstring> Utf16FromUtf8(std::string_view utf8);

// Never fails: a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::wstring_view wide);

} // namespace platform
