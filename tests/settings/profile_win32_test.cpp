// The settings file on Windows: its path is UTF-8 inside the program, and a
// folder or file name beyond the ANSI code page (a user folder in Greek or
// Japanese) is the same file every other Windows program sees.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "settings/private_profile.h"
#include "tests/settings/profile_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> Entries(const fs::path& dir)
{
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename());
    return names;
}

TEST_F(ProfileTest, AFolderOrFileNamedBeyondTheAnsiCodePageIsWrittenReadAndRewritten)
{
    struct Case {
        const wchar_t* folder;
        const wchar_t* file;
    };
    const Case cases[] = {
        {L"\u03A3\u03BF\u03C6\u03AF\u03B1", L"R7Custum.ini"},                  // Σοφία
        {L"\u5C71\u7530 \u82B1\u5B50", L"R7Custum.ini"},                        // 山田 花子
        {L"Zo\u00EB", L"\u8A2D\u5B9A.ini"},                                     // Zoë, 設定.ini
        {L"\U0001D11E clef", L"\U0001F4BE.ini"},                                // beyond the BMP: surrogate pairs
    };
    for (const Case& c : cases) {
        const fs::path folder = fs::path(dir_) / c.folder;
        const fs::path file = folder / c.file;
        SCOPED_TRACE(Utf8(file));
        ASSERT_TRUE(fs::create_directory(folder));

        settings::PrivateProfile ini(Utf8(file));
        ASSERT_TRUE(ini.WriteInteger("LastSetting", "PortNo", 2));
        EXPECT_EQ(Bytes(file), NewFileLines("[LastSetting]\nPortNo=2\n"));
        EXPECT_EQ(ini.ReadInteger("LastSetting", "PortNo", 0), 2);
        EXPECT_EQ(ini.Snapshot().ReadInteger("LastSetting", "PortNo", 0), 2);

        // Rewritten through its temporary beside it, which does not stay.
        ASSERT_TRUE(ini.WriteInteger("LastSetting", "PortNo", 5));
        ASSERT_TRUE(ini.WriteString("LastSetting", "Name", "x"));
        EXPECT_EQ(Bytes(file), NewFileLines("[LastSetting]\nPortNo=5\nName=x\n"));
        EXPECT_EQ(settings::PrivateProfile(Utf8(file)).ReadInteger("LastSetting", "PortNo", 0), 5);
        EXPECT_EQ(Entries(folder), std::vector<fs::path>{fs::path(c.file)});
    }
}

// A path that is no UTF-8 names nothing: read as a missing file, never written.
TEST_F(ProfileTest, APathThatIsNoUtf8IsNeitherReadNorWritten)
{
    write("[S]\nA=1\n");
    for (const std::string& bad : {dir_ + "/R7\xC3.ini", dir_ + "/\xFF\xFE.ini", dir_ + "/\xED\xA0\x80.ini",
                                   dir_ + "/\xC0\xAF.ini"}) {
        SCOPED_TRACE(bad);
        settings::PrivateProfile ini(bad);
        EXPECT_EQ(ini.ReadInteger("S", "A", 7), 7);
        EXPECT_FALSE(ini.WriteInteger("S", "A", 2));
    }
    EXPECT_EQ(dirEntries(), std::vector<std::string>{"R7Custum.ini"});
    EXPECT_EQ(read(), "[S]\nA=1\n");
}


// ---- read and written as Windows' own profile calls read and write the file ----

namespace differential {

// A value as GetPrivateProfileStringA gives it; none for a missing key.
std::optional<std::string> WindowsRead(const std::string& path, const char* section, const char* key)
{
    static const char missing[] = "\x01missing";
    std::vector<char> buffer(4096);
    const DWORD n = ::GetPrivateProfileStringA(section, key, missing, buffer.data(),
                                               static_cast<DWORD>(buffer.size()), path.c_str());
    const std::string value(buffer.data(), n);
    if (value == missing)
        return std::nullopt;
    return value;
}

// The names every file is asked for: the fragments' own, in other cases too.
const char* const Sections[] = {"S", "t", "LastSetting"};
const char* const Keys[] = {"A", "k", "PortNo", "b"};
// The two writes each file gets, by each writer.
struct Write {
    const char* section;
    const char* key;
    const char* value;
};
const Write Writes[] = {{"S", "k", "7"}, {"T", "PortNo", "new value"}};

// Text in UTF-16 with its mark, from ASCII.
std::string Utf16Of(const std::string& ascii, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii)
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

std::vector<std::string> Files()
{
    std::vector<std::string> files = {
        "",
        "[S]\nA=1\n",
        "[S]\r\nA=1\r\nk=2\r\n",
        "[S]\rA=1\rk=2\r",
        "[S]\rA=1\nk=2\r\n[T]\rPortNo=3",
        "[S]\n\rA=1\n\r",
        "[S]\nk\nk=v\n",
        "[S]\n  k  \nA=1\n",
        "[S]\nK\n[T]\nk=2\n",
        "k\n[S]\nk=1\n",
        "[S]\nA\nA=1\nk",
        "[S]\nA=\nk=\n",
        "[S]\r\nk\r\n",
        "[S]\rk\rk=9\r",
        "  [ s ]  \n  a  =  1  \n",
        "[S]\nA=\"quoted\"\nk='single'\nPortNo=\"open\n",
        "[S]\nA=1\n[S]\nA=2\nk=3\n",
        "[S]\nA=1\n[T]\n[S]\nk=5\n",
        "; [S]\n[S]\n; A=1\nA=2\n",
        "[S]\n=value\nA=1\n",
        "[Broken\nA=1\n[S]\nA=2\n",
        "[S] trailing\nA=1\n",
        "\xEF\xBB\xBF[S]\r\nA=1\r\n",
        "\xEF\xBB\xBF" "k\n[S]\nk=1\n",
        "[S]\nA=caf\xE9\n",
        "[LastSetting]\nPortNo=2\nBaudRate=4\n[S]\nA=1\n",
        "[S]\nA=1",
        "[S]\nk",
        "\n\n[S]\n\n\nA=1\n\n",
        "[S]\nA=a=b\n",
        "[S]\nA = spaced value \n",
        "[]\nA=1\n[S]\nA=2\n",
        Utf16Of("[S]\r\nA=1\r\nk\r\nk=2\r\n", false),
        Utf16Of("[S]\rA=1\r[T]\rPortNo=4\r", false),
        Utf16Of("[S]\r\nA=1\r\n", true),
        Utf16Of("", false),
        // UTF-8 behind its mark, which Windows' calls read as UTF-8 too: each
        // character in the ANSI code page, as the tool's single-byte text has it.
        "\xEF\xBB\xBF[S]\r\nA=M\xC3\xBCller & S\xC3\xB6hne\r\nk=caf\xC3\xA9\r\n",
        "\xEF\xBB\xBF[S]\nA=\xC3\xA9\n[T]\nPortNo=\xC3\xBC\n",
    };
    // Generated from fragments of the same kind, each line ended in one of the
    // three ways (or not at all, last).
    const char* const bodies[] = {"[S]",     "[T]",      "[LastSetting]", "  [ s ]  ", "A=1",   " a = 2 ",  "k",
                                  "  k  ",   "k=v",      "K=\"q\"",       "PortNo=4",  "PortNo", "b='x y'", "; c",
                                  "# c",     "",         "   ",           "=nokey",    "A",     "k=",       "T=S"};
    const char* const ends[] = {"\n", "\r\n", "\r"};
    std::mt19937 random(20260101);
    for (int n = 0; n < 200; ++n) {
        std::string file = random() % 10 == 0 ? "\xEF\xBB\xBF" : "";
        const int lines = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < lines; ++i) {
            file += bodies[random() % std::size(bodies)];
            if (i + 1 < lines || random() % 4 != 0)
                file += ends[random() % std::size(ends)];
        }
        files.push_back(file);
    }
    return files;
}

void Put(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace differential

// Where the tool and Windows' calls part: UTF-8 without a mark (Notepad's
// default). Windows' calls take its bytes for the ANSI code page, so that
// "Müller" reads as "MÃ¼ller"; the tool reads valid UTF-8 with a character
// beyond ASCII as UTF-8, as Notepad does, and gives its single bytes. Bytes
// that are no UTF-8 are single-byte text to both, and so is ASCII.
TEST_F(ProfileTest, Utf8WithoutAMarkIsReadAsUtf8WhereWindowsReadsItsBytes)
{
    using namespace differential;
    struct Case {
        const char* name;
        std::string bytes;
        std::string mine;    // [S] A as the tool reads it
        std::string windows; // as GetPrivateProfileStringA reads it
    } cases[] = {
        {"UTF-8 without a mark", "[S]\r\nA=M\xC3\xBCller\r\n", "M\xFCller", "M\xC3\xBCller"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[S]\r\nA=M\xC3\xBCller\r\n", "M\xFCller", "M\xFCller"},
        {"single bytes that are no UTF-8", "[S]\r\nA=M\xFCller\r\n", "M\xFCller", "M\xFCller"},
        {"ASCII", "[S]\r\nA=Mueller\r\n", "Mueller", "Mueller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Utf8(fs::path(dir_) / "utf8.ini");
        Put(path, c.bytes);
        EXPECT_EQ(settings::PrivateProfile(path).Find("S", "A"), c.mine);
        EXPECT_EQ(WindowsRead(path, "S", "A"), c.windows);
        // A write keeps the encoding: the name reads the same after it.
        settings::PrivateProfile written(path);
        ASSERT_TRUE(written.WriteString("S", "k", "7"));
        EXPECT_EQ(written.Find("S", "A"), c.mine);
        EXPECT_EQ(WindowsRead(path, "S", "A"), c.windows);
        EXPECT_EQ(WindowsRead(path, "S", "k"), "7");
    }
}

// A file that a write makes has CR LF line ends, as Windows' own calls (and
// Notepad before Windows 10 1809, which shows LF alone as one line) need.
TEST_F(ProfileTest, ANewFileIsWrittenWithCrLf)
{
    using namespace differential;
    const std::string mine = Utf8(fs::path(dir_) / "new-mine.ini");
    const std::string windows = Utf8(fs::path(dir_) / "new-windows.ini");
    settings::PrivateProfile ini(mine);
    ASSERT_TRUE(ini.WriteString("LastSetting", "PortNo", "1"));
    ASSERT_TRUE(ini.WriteString("LastSetting", "BaudRate", "4"));
    ASSERT_TRUE(::WritePrivateProfileStringA("LastSetting", "PortNo", "1", windows.c_str()));
    ASSERT_TRUE(::WritePrivateProfileStringA("LastSetting", "BaudRate", "4", windows.c_str()));
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, windows.c_str());
    std::ifstream in(mine, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "[LastSetting]\r\nPortNo=1\r\nBaudRate=4\r\n");
    std::ifstream theirs(windows, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(theirs)), std::istreambuf_iterator<char>()), bytes);
}

TEST_F(ProfileTest, FilesReadAndWrittenAsWindowsOwnProfileCallsDo)
{
    using namespace differential;
    const std::vector<std::string> files = Files();
    int readAlike = 0, writtenAlike = 0;
    for (size_t n = 0; n < files.size(); ++n) {
        const std::string& bytes = files[n];
        SCOPED_TRACE(testing::PrintToString(bytes));
        // A name of its own per file and writer: Windows keeps what it read of a file.
        const std::string before = Utf8(fs::path(dir_) / ("before" + std::to_string(n) + ".ini"));
        const std::string tool = Utf8(fs::path(dir_) / ("tool" + std::to_string(n) + ".ini"));
        const std::string windows = Utf8(fs::path(dir_) / ("windows" + std::to_string(n) + ".ini"));
        for (const std::string& path : {before, tool, windows})
            Put(path, bytes);

        bool alike = true;
        const settings::PrivateProfile read(before);
        for (const char* section : Sections)
            for (const char* key : Keys) {
                EXPECT_EQ(read.Find(section, key), WindowsRead(before, section, key)) << section << "/" << key;
                alike &= read.Find(section, key) == WindowsRead(before, section, key);
            }
        readAlike += alike;

        settings::PrivateProfile written(tool);
        for (const Write& w : Writes) {
            ASSERT_TRUE(written.WriteString(w.section, w.key, w.value));
            ASSERT_TRUE(::WritePrivateProfileStringA(w.section, w.key, w.value, windows.c_str()));
        }
        ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, windows.c_str());
        // The tool's file reads alike through both; and as Windows' own file
        // reads, unless Windows' rewrite dropped an empty "[]" section, whose keys
        // then join the section above.
        const bool emptySection = bytes.find("[]") != std::string::npos;
        alike = true;
        for (const char* section : Sections)
            for (const char* key : Keys) {
                const auto mine = written.Find(section, key);
                EXPECT_EQ(mine, WindowsRead(tool, section, key)) << "the tool's file: " << section << "/" << key;
                alike &= mine == WindowsRead(tool, section, key);
                if (!emptySection) {
                    EXPECT_EQ(mine, WindowsRead(windows, section, key)) << "Windows' file: " << section << "/" << key;
                    alike &= mine == WindowsRead(windows, section, key);
                }
            }
        writtenAlike += alike;
    }
    std::cout << files.size() << " files: " << readAlike << " read alike, " << writtenAlike
              << " alike after the writes\n";
}

} // namespace
