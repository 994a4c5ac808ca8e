// UTF-8 to UTF-16 and back, as every Win32 file, device and argument call takes it.
#include "platform/utf16_win32.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16, ValidTextGoesThereAndBackWhole)
{
    struct Case {
        std::string utf8;
        std::wstring utf16;
    };
    // Two literals need their odd form: "a" stands apart after \xBF because a hex escape would
    // swallow it as another digit, and the embedded NUL needs an explicit length. U+1D11E becomes
    // the two units D834 DD1E.
    const Case cases[] = {
        {"", L""},
        {"C:\\R7Custum.ini", L"C:\\R7Custum.ini"},
        {"Zo\xC3\xAB", L"Zo\u00EB"},
        {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", L"\u03A3\u03BF\u03C6\u03AF\u03B1"},
        {"\xE5\xB1\xB1\xE7\x94\xB0", L"\u5C71\u7530"},
        {"\xEF\xBB\xBF" "a", L"\uFEFF" "a"},
        {"\xF0\x9D\x84\x9E", L"\U0001D11E"}, // a surrogate pair
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(platform::Utf16FromUtf8(c.utf8), c.utf16);
        EXPECT_EQ(platform::Utf8FromUtf16(c.utf16), c.utf8);
    }
}

TEST(Utf16, BytesThatAreNoUtf8GiveNoText)
{
    // In order: a lone continuation byte, a lead byte at the end, one before a plain letter, a
    // slash in two and in three bytes, a surrogate, a value just past U+10FFFF, bytes UTF-8 never
    // uses, and a cut sequence after good text, which must not yield "ok".
    for (const std::string bad : {"\x80", "a\xC3", "\xC3z", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                                  "\xF4\x90\x80\x80", "\xFF\xFE", "ok\xF0\x9D\x84"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(platform::Utf16FromUtf8(bad), std::nullopt);
    }
}

TEST(Utf16, ALoneSurrogateBecomesTheReplacementCharacter)
{
    const std::string replacement = "\xEF\xBF\xBD";
    // Lone units are added by cast, since a literal may not name a surrogate.
    EXPECT_EQ(platform::Utf8FromUtf16(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a" + replacement + "b");
    EXPECT_EQ(platform::Utf8FromUtf16(std::wstring(1, wchar_t(0xDC00))), replacement);
    EXPECT_EQ(platform::Utf8FromUtf16(std::wstring(L"x") + wchar_t(0xD83D)), "x" + replacement);
}

} // namespace
