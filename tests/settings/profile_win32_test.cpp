// The settings file on Windows: its path is UTF-8 inside the program, and a
// folder or file name beyond the ANSI code page (a user folder in Greek or
// Japanese) is the same file every other Windows program sees.
#include <filesystem>
#include <fstream>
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
        EXPECT_EQ(Bytes(file), "[LastSetting]\nPortNo=2\n");
        EXPECT_EQ(ini.ReadInteger("LastSetting", "PortNo", 0), 2);
        EXPECT_EQ(ini.Snapshot().ReadInteger("LastSetting", "PortNo", 0), 2);

        // Rewritten through its temporary beside it, which does not stay.
        ASSERT_TRUE(ini.WriteInteger("LastSetting", "PortNo", 5));
        ASSERT_TRUE(ini.WriteString("LastSetting", "Name", "x"));
        EXPECT_EQ(Bytes(file), "[LastSetting]\nPortNo=5\nName=x\n");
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

} // namespace
