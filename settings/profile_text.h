#pragma once
// How the settings file's bytes are text, as Notepad tells them apart:
// - UTF-16 with its byte-order mark, little-endian (as Windows' profile calls
//   and Notepad's "Unicode" write it) or big-endian;
// - UTF-8 with its byte-order mark (Notepad's "UTF-8 with BOM");
// - UTF-8 without a mark (Notepad's default since Windows 10 1903): bytes
//   that are valid UTF-8 and hold at least one character beyond ASCII;
// - single-byte text: anything else (ASCII alone reads alike either way;
//   a mark before bytes that are no UTF-8 is passed over by the format).
// Refused: NUL bytes without a UTF-16 mark (UTF-16 without its mark, or no
// text at all), and UTF-16 that is not whole (an odd number of bytes, a NUL
// character, half a surrogate pair). A refused file reads as no file and is
// never written.
#include <string>

namespace settings::profile_text {

enum class Encoding { SingleByte, Utf8, Utf8WithMark, Utf16LE, Utf16BE };

struct Decoded {
    Encoding encoding = Encoding::SingleByte;
    // SingleByte: the bytes themselves; the others: the text after the mark, in UTF-8.
    std::string text;
    // Why the bytes are refused; empty when they are taken.
    std::string problem;
};

Decoded Decode(const std::string& bytes);
// The encoding's bytes of UTF-8 text, with its mark: UTF-16 in its byte
// order (a byte that is no part of valid UTF-8 becomes U+FFFD); UTF-8 and
// SingleByte the text as it is (UTF-8 behind its mark where it had one).
std::string Encode(Encoding encoding, const std::string& utf8);

// True when the bytes are valid UTF-8 (no stray or missing continuation byte,
// overlong form, surrogate or code point beyond U+10FFFF).
bool ValidUtf8(const std::string& bytes);

} // namespace settings::profile_text
