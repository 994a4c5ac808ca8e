/*
 * Works out how the settings file's bytes encode text, turns them into one working form, and turns
 * that form back into bytes. Decode looks for UTF-16 marks, then NUL bytes, then a UTF-8 mark,
 * then valid UTF-8, and that order matters. The caller must look at the problem before using the
 * text, and hands the encoding found to Encode so that the file keeps its form. NextCodePoint is
 * the one reader of UTF-8, shared by the validity check and the UTF-16 writer.
 */
#include "settings/profile_text.h"

#include <algorithm>
#include <cstdint>

#include "platform/utf8.h"

namespace settings::profile_text {
namespace {

void AppendUnit(std::string& out, uint32_t unit, bool bigEndian)
{
    // 0x0141 is written as 41 01 in little-endian and 01 41 in big-endian.
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

// The next code point of valid UTF-8 at i, moving i past it; U+FFFD and one byte
// for anything else.
uint32_t NextCodePoint(const std::string& s, size_t& i)
{
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(s[at]); };
    const unsigned char b = byte(i);
    size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 1) {
        ++i;
        return b;
    }
    uint32_t cp = length == 2 ? (b & 0x1Fu) : length == 3 ? (b & 0x0Fu) : (b & 0x07u);
    // Checked before any continuation byte is read, so a sequence cut off by the end of the text
    // is not read past it.
    bool ok = length != 0 && i + length <= s.size();
    for (size_t k = 1; ok && k < length; ++k) {
        ok = (byte(i + k) & 0xC0) == 0x80;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // The smallest code point for each length; anything lower is an overlong form. C1 81 works out
    // as 0x41, below 0x80, and is refused.
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // Only one byte is passed over, so reading resumes at the very next one: C3 41 gives U+FFFD
    // and then "A".
    if (!ok || cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return cp;
}

Decoded DecodeUtf16(const std::string& bytes, Encoding encoding)
{
    Decoded d;
    d.encoding = encoding;
    const bool bigEndian = encoding == Encoding::Utf16BE;
    // Whole units are needed below, where each read takes two bytes.
    if (bytes.size() % 2 != 0) {
        d.problem = "an odd number of bytes after a UTF-16 byte-order mark";
        return d;
    }
    const auto unit = [&](size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]), second = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian ? static_cast<uint32_t>(first << 8 | second) : static_cast<uint32_t>(second << 8 | first);
    };
    // Starts behind the two bytes of the mark.
    for (size_t at = 2; at < bytes.size(); at += 2) {
        uint32_t cp = unit(at);
        if (cp == 0) {
            d.problem = "a NUL character in UTF-16 text";
            return d;
        }
        // A high half counts only with a low half right behind it; either one alone falls to the
        // next branch and refuses the file.
        if (cp >= 0xD800 && cp <= 0xDBFF && at + 2 < bytes.size() && unit(at + 2) >= 0xDC00 &&
            unit(at + 2) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            d.problem = "half a UTF-16 surrogate pair";
            return d;
        }
        platform::AppendUtf8(d.text, cp);
    }
    return d;
}

} // namespace

bool ValidUtf8(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const size_t at = i;
        // U+FFFD stands for a byte that is no UTF-8, unless it is written out itself.
        if (NextCodePoint(bytes, i) == 0xFFFD && bytes.compare(at, 3, "\xEF\xBF\xBD") != 0)
            return false;
    }
    return true;
}

Decoded Decode(const std::string& bytes)
{
    // Tested before the NUL check, since ASCII in UTF-16 is full of NUL bytes: "A" is 41 00.
    if (bytes.starts_with("\xFF\xFE"))
        return DecodeUtf16(bytes, Encoding::Utf16LE);
    if (bytes.starts_with("\xFE\xFF"))
        return DecodeUtf16(bytes, Encoding::Utf16BE);
    Decoded d;
    if (bytes.find('\0') != std::string::npos) {
        d.problem = "NUL bytes without a UTF-16 byte-order mark";
        return d;
    }
    const std::string mark = "\xEF\xBB\xBF";
    // If the rest is not valid UTF-8, the bytes are kept as single-byte text with the mark still
    // in front.
    if (bytes.starts_with(mark) && ValidUtf8(bytes.substr(mark.size()))) {
        d.encoding = Encoding::Utf8WithMark;
        d.text = bytes.substr(mark.size());
        return d;
    }
    // Plain ASCII stays SingleByte. C3 A9 makes the text Utf8, while a lone E9 is no valid UTF-8
    // and leaves it SingleByte.
    const bool beyondAscii = std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    if (!bytes.starts_with(mark) && beyondAscii && ValidUtf8(bytes))
        d.encoding = Encoding::Utf8;
    d.text = bytes;
    return d;
}

std::string Encode(Encoding encoding, const std::string& utf8)
{
    if (encoding == Encoding::SingleByte || encoding == Encoding::Utf8)
        return utf8;
    if (encoding == Encoding::Utf8WithMark)
        return "\xEF\xBB\xBF" + utf8;
    const bool bigEndian = encoding == Encoding::Utf16BE;
    std::string out;
    // An upper bound: no UTF-8 byte yields more than one two-byte unit, and the mark takes the
    // other 2.
    out.reserve(2 + 2 * utf8.size());
    AppendUnit(out, 0xFEFF, bigEndian);
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t cp = NextCodePoint(utf8, i);
        // U+1F600 leaves 0xF600 after the subtraction: the upper bits, 0x3D, give D83D and the
        // lower ten, 0x200, give DE00.
        if (cp >= 0x10000) {
            AppendUnit(out, 0xD800 + ((cp - 0x10000) >> 10), bigEndian);
            AppendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), bigEndian);
        } else {
            AppendUnit(out, cp, bigEndian);
        }
    }
    return out;
}

} // namespace settings::profile_text
