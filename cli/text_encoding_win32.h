#pragma once
// UTF-16, Windows' own text, and UTF-8, the program's.
#include <string>

namespace cli {

std::string Utf8FromUtf16(const std::wstring& wide);
// Empty when the text is no valid UTF-8.
std::wstring Utf16FromUtf8(const std::string& utf8);

} // namespace cli
