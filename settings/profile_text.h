#pragma once
// How the settings file's bytes are text: single-byte text (a UTF-8 byte-order
// mark in front is the text's own, handled by the format), or UTF-16 with its
// byte-order mark, little-endian (as Windows' profile calls and Notepad's
// "Unicode" write it) or big-endian. Anything else is refused: NUL bytes
// without a UTF-16 mark (UTF-16 without its mark, or no text at all), and
// UTF-16 that is not whole (an odd number of bytes, a NUL character, half a
// surrogate pair). A refused file reads as no file and is never written.
#include <string>

namespace settings::profile_text {

enum class Encoding { SingleByte, Utf16LE, Utf16BE };

struct Decoded {
    Encoding encoding = Encoding::SingleByte;
    // SingleByte: the bytes themselves; UTF-16: the text after the mark, in UTF-8.
    std::string text;
    // Why the bytes are refused; empty when they are taken.
    std::string problem;
};

Decoded Decode(const std::string& bytes);
// UTF-16 in the given byte order with its mark, from UTF-8 text (a byte that is
// no part of valid UTF-8 becomes U+FFFD); SingleByte gives the text as it is.
std::string Encode(Encoding encoding, const std::string& utf8);

} // namespace settings::profile_text
