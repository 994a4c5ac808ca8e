#pragma once
// The settings file's own file access, one file per platform:
// profile_file_posix.cpp and profile_file_win32.cpp (ReplaceFileAtomically, in
// private_profile.h, lives there too).
#include <string>

namespace settings::profile_file {

// The whole of a regular file; false when it is missing, no regular file, or unreadable.
bool ReadWhole(const std::string& path, std::string& out);
// True when nothing is at the path, so that a write may start from an empty file.
bool Missing(const std::string& path);

// The program's single-byte text to and from UTF-8, for a settings file in
// UTF-16: the ANSI code page on Windows, as its profile calls convert it;
// Latin-1 on Linux, as the display's text is kept there. A character with no
// byte in the code page becomes '?'.
std::string SingleByteFromUtf8(const std::string& utf8);
std::string Utf8FromSingleByte(const std::string& bytes);
// The first code point of the UTF-8 text that has no byte of its own in that
// single-byte text (none best fitted: no 'L' for U+0141); 0 when every one has.
char32_t FirstWithoutSingleByte(const std::string& utf8);

// How a line of a file with none yet ends: CR LF on Windows, as its own
// profile calls and Notepad write it; LF on Linux.
const char* NewLineEnd();

} // namespace settings::profile_file
