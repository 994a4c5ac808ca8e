// The settings file's encodings: each is read, written back byte for byte when
// nothing changes, written in the encoding it had when a value changes, and read
// again; a file that is no text the format takes reads as no file and is never
// written.
#include <optional>
#include <string>

#include "settings/private_profile.h"
#include "settings/profile_file.h"
#include "tests/settings/profile_fixture.h"

namespace {

using namespace std::string_literals;

// UTF-16 with its byte-order mark, from UTF-16 text.
std::string Utf16(const std::u16string& text, bool bigEndian)
{
    std::string out;
    for (char16_t unit : u"\uFEFF" + text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

// The file's text: [Ports] that points COM4 at COM1, a maker name with a letter
// of the single-byte page, and a comment with characters beyond it (Japanese
// and one beyond the BMP), which only UTF-16 and UTF-8 keep.
const std::u16string Text16 = u"; \u8A2D\u5B9A \U0001F4BE\r\n[FactoryMode]\r\nMakerName=Caf\u00E9\r\n"
                              u"[Ports]\r\nCOM4=COM1\r\n[LastSetting]\r\nPortNo=0\r\n";
const std::u16string Changed16 = u"; \u8A2D\u5B9A \U0001F4BE\r\n[FactoryMode]\r\nMakerName=Caf\u00E9\r\n"
                                 u"[Ports]\r\nCOM4=COM1\r\n[LastSetting]\r\nPortNo=3\r\nNew=\u00E9\r\n";
const std::string Text8 = "; \xE8\xA8\xAD\xE5\xAE\x9A \xF0\x9F\x92\xBE\r\n[FactoryMode]\r\nMakerName=Caf\xC3\xA9\r\n"
                          "[Ports]\r\nCOM4=COM1\r\n[LastSetting]\r\nPortNo=0\r\n";
const std::string Mark8 = "\xEF\xBB\xBF";
// The same text in single bytes: é is 0xE9, which is no UTF-8.
const std::string Text1 = "; settings\r\n[FactoryMode]\r\nMakerName=Caf\xE9\r\n[Ports]\r\nCOM4=COM1\r\n[LastSetting]\r\nPortNo=0\r\n";
// The line end a file without one gets: the platform's.
const bool CrLf = std::string(settings::profile_file::NewLineEnd()) == "\r\n";

struct Encoding {
    const char* name;
    std::string bytes;
    std::string maker; // MakerName as read, in the program's single-byte text
    bool full;         // the whole text is read
    std::optional<std::string> changed; // after PortNo=3 and New=é; none: refused, never written
};

TEST_F(ProfileTest, EveryEncodingIsReadWrittenBackAndReadAgain)
{
    const std::string changed8 = Text8.substr(0, Text8.size() - 3) + "3\r\nNew=\xC3\xA9\r\n";
    const std::string changed1 = Text1.substr(0, Text1.size() - 3) + "3\r\nNew=\xE9\r\n";
    const std::u16string nl = CrLf ? u"\r\n" : u"\n";
    const std::u16string fresh = u"[LastSetting]" + nl + u"PortNo=3" + nl + u"New=\u00E9" + nl;
    const Encoding encodings[] = {
        // UTF-8, with its mark or without (valid UTF-8 beyond ASCII), reads as
        // single-byte text (é is one byte) and stays UTF-8.
        {"UTF-8", Text8, "Caf\xE9", true, changed8},
        {"UTF-8 with its mark", Mark8 + Text8, "Caf\xE9", true, Mark8 + changed8},
        // Bytes that are no UTF-8 are single-byte text, and pass through.
        {"single-byte text", Text1, "Caf\xE9", true, changed1},
        {"a UTF-8 mark before single-byte text", Mark8 + Text1, "Caf\xE9", true, Mark8 + changed1},
        // UTF-16 reads as single-byte text too, and stays UTF-16.
        {"UTF-16 LE", Utf16(Text16, false), "Caf\xE9", true, Utf16(Changed16, false)},
        {"UTF-16 BE", Utf16(Text16, true), "Caf\xE9", true, Utf16(Changed16, true)},
        {"a UTF-16 LE mark alone", "\xFF\xFE", "KAVEL", false, Utf16(fresh, false)},
        {"a UTF-16 BE mark alone", "\xFE\xFF", "KAVEL", false, Utf16(fresh, true)},
        {"a UTF-8 mark alone", Mark8, "KAVEL", false, Mark8 + std::string(CrLf ? "[LastSetting]\r\nPortNo=3\r\nNew=\xC3\xA9\r\n" : "[LastSetting]\nPortNo=3\nNew=\xC3\xA9\n")},
        // Refused: neither single-byte text nor whole UTF-16 with its mark.
        {"an odd byte count after the mark", Utf16(Text16, false) + "x", "KAVEL", false, std::nullopt},
        {"UTF-16 LE without its mark", Utf16(Text16, false).substr(2), "KAVEL", false, std::nullopt},
        {"a NUL character in UTF-16", Utf16(u"[Ports]\r\nCOM4=COM1\0\r\n"s, false), "KAVEL", false, std::nullopt},
        {"half a surrogate pair", Utf16(u"[Ports]\r\nCOM4=\xD83D\r\n", true), "KAVEL", false, std::nullopt},
        {"UTF-32 LE", std::string("\xFF\xFE\0\0[\0\0\0", 8), "KAVEL", false, std::nullopt},
    };
    for (const Encoding& e : encodings) {
        SCOPED_TRACE(e.name);
        write(e.bytes);
        settings::PrivateProfile ini(path_);
        const bool taken = e.changed.has_value();
        EXPECT_EQ(ini.TextProblem().empty(), taken) << ini.TextProblem();
        EXPECT_EQ(ini.Snapshot().TextProblem(), ini.TextProblem());
        // Read key by key and from a snapshot.
        for (const settings::PrivateProfile& reader : {ini, ini.Snapshot()}) {
            EXPECT_EQ(reader.ReadString("FactoryMode", "MakerName", "KAVEL"), e.maker);
            EXPECT_EQ(reader.Find("Ports", "COM4"), e.full ? std::optional<std::string>("COM1") : std::nullopt);
        }
        // Written back unchanged: the same bytes.
        if (e.full) {
            EXPECT_TRUE(ini.WriteString("LastSetting", "PortNo", ini.ReadString("LastSetting", "PortNo", "")));
            EXPECT_EQ(read(), e.bytes);
        }
        // A change, in the encoding the file had; a refused file is left as it was.
        EXPECT_EQ(ini.WriteInteger("LastSetting", "PortNo", 3), taken);
        EXPECT_EQ(ini.WriteString("LastSetting", "New", "\xE9"), taken);
        EXPECT_EQ(read(), e.changed.value_or(e.bytes));
        EXPECT_EQ(ini.ReadInteger("LastSetting", "PortNo", 0), taken ? 3 : 0);
        EXPECT_EQ(ini.ReadString("LastSetting", "New", ""), taken ? "\xE9" : "");
        EXPECT_EQ(ini.ReadString("FactoryMode", "MakerName", "KAVEL"), e.maker);
        EXPECT_EQ(dirEntries(), std::vector<std::string>{"R7Custum.ini"});
    }
}

// A path keeps every character of a file in UTF-8 or UTF-16, as UTF-8, where
// a value in single bytes has none for it; single-byte text gives its bytes.
TEST_F(ProfileTest, APathIsReadAsTheFileNamesIt)
{
    const std::string path = "/dev/serial/by-id/usb-M\xC3\xBCller_\xE8\xA8\xAD-if00";
    for (const std::string& mark : {std::string(), Mark8}) {
        write(mark + "[Ports]\r\nCOM2=" + path + "\r\n");
        settings::PrivateProfile ini(path_);
        EXPECT_EQ(ini.FindPath("Ports", "COM2"), path);
        EXPECT_EQ(ini.Snapshot().FindPath("Ports", "COM2"), path);
        EXPECT_EQ(ini.FindUtf8("Ports", "COM2"), path);
    }
    write("[Ports]\r\nCOM2=/dev/caf\xE9\r\n");
    EXPECT_EQ(settings::PrivateProfile(path_).FindPath("Ports", "COM2"), "/dev/caf\xE9");
}

// A value whose single bytes would make a file of single-byte text read as
// UTF-8 next time (C3 A9 is "é" in UTF-8, "Ã©" in Latin-1): the file is
// written as UTF-8, and the value and every other key read as they were.
TEST_F(ProfileTest, AValueThatWouldMakeTheFileUtf8IsWrittenAsUtf8)
{
    write("[S]\r\nA=1\r\n");
    settings::PrivateProfile ini(path_);
    ASSERT_TRUE(ini.WriteString("S", "B", "\xC3\xA9"));
    EXPECT_EQ(ini.ReadString("S", "B", ""), "\xC3\xA9");
    EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
    EXPECT_EQ(read(), "[S]\r\nA=1\r\nB=" + settings::profile_file::Utf8FromSingleByte("\xC3\xA9") + "\r\n");
}

// The reasons name what is wrong, for the message that refuses the file.
TEST_F(ProfileTest, ARefusedFileSaysWhy)
{
    EXPECT_EQ(settings::ProfileTextProblem(""), "");
    EXPECT_EQ(settings::ProfileTextProblem("[S]\nA=\xFF\xFE\n"), "");
    const std::string neither = ": neither single-byte text nor UTF-16 with a byte-order mark";
    EXPECT_EQ(settings::ProfileTextProblem(std::string("[S]\0", 4)), "NUL bytes without a UTF-16 byte-order mark" + neither);
    EXPECT_EQ(settings::ProfileTextProblem("\xFF\xFEx"), "an odd number of bytes after a UTF-16 byte-order mark" + neither);
    EXPECT_FALSE(settings::ProfileWithValue(std::string("\0", 1), "S", "A", "1"));
    // A missing file is no problem: it is made on the first write.
    EXPECT_EQ(settings::PrivateProfile(dir_ + "/absent.ini").TextProblem(), "");
}

} // namespace
