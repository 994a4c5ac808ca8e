#pragma once
// The display stores single-byte text; the terminal, arguments, JSON and the
// log speak UTF-8. The display's bytes are Latin-1 on Linux
// (text_encoding_posix.cpp) and the ANSI code page on Windows
// (text_encoding_win32.cpp), as the other programs of the till write it there.
#include <optional>
#include <string>

namespace cli {

// The display's single bytes for the text; none when the text is no valid
// UTF-8 or has a character the display's code page has no byte for.
std::optional<std::string> DisplayFromUtf8(const std::string& utf8);
std::string Utf8FromDisplay(const std::string& bytes);

// None when the text is no valid UTF-8 or has a character beyond U+00FF.
std::optional<std::string> Latin1FromUtf8(const std::string& utf8);
std::string Utf8FromLatin1(const std::string& latin1);
// The text with every byte that is no part of valid UTF-8 (a device path's or
// file name's own bytes) replaced by U+FFFD, so that --json and the log stay
// readable as UTF-8.
std::string ValidUtf8(const std::string& bytes);

} // namespace cli
