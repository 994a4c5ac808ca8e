#pragma once
// The display stores single-byte text (Latin-1); the terminal, arguments, JSON
// and the log speak UTF-8.
#include <optional>
#include <string>

namespace cli {

// None when the text is no valid UTF-8 or has a character beyond U+00FF.
std::optional<std::string> Latin1FromUtf8(const std::string& utf8);
std::string Utf8FromLatin1(const std::string& latin1);
// The text with every byte that is no part of valid UTF-8 (a device path's or
// file name's own bytes) replaced by U+FFFD, so that --json and the log stay
// readable as UTF-8.
std::string ValidUtf8(const std::string& bytes);

} // namespace cli
