#pragma once
// The display stores single-byte text (Latin-1); the terminal, arguments, JSON
// and the log speak UTF-8.
#include <optional>
#include <string>

namespace cli {

// None when the text is no valid UTF-8 or has a character beyond U+00FF.
std::optional<std::string> Latin1FromUtf8(const std::string& utf8);
std::string Utf8FromLatin1(const std::string& latin1);

} // namespace cli
