// The settings file class: lookups as the private-profile format has them, writes
// that change only their own key, and a file that is never left damaged.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "settings/private_profile.h"

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vqr-profile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/R7Custum.ini";
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    void write(const std::string& bytes) const
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string read() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> dirEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        return names;
    }

    std::string dir_, path_;
};

TEST_F(ProfileTest, FindsSectionsAndKeysIgnoringCaseAndBlanks)
{
    write("; comment=1\n"
          "top=outside\n"
          "  [ lastsetting ]  \r\n"
          "  codepage = 7 \r\n"
          "Quoted=\"a b\"\n"
          "Text= Odd\n"
          "[Other]\n"
          "CodePage=9\n"
          "[LASTSETTING]\n"
          "Late=1\n");
    // Read key by key, and from one snapshot of the file: the same answers.
    const settings::PrivateProfile file(path_);
    for (const settings::PrivateProfile& ini : {file, file.Snapshot()}) {
        SCOPED_TRACE(ini.IsSnapshot() ? "snapshot" : "key by key");
        EXPECT_EQ(ini.ReadInteger("LastSetting", "CodePage", 0), 7);
        EXPECT_EQ(ini.ReadString("LastSetting", "quoted", ""), "a b");
        EXPECT_EQ(ini.ReadString("LastSetting", "Text", ""), "Odd");
        EXPECT_EQ(ini.ReadInteger("Other", "CodePage", 0), 9);
        // Keys outside any section, comments, and a second section of the same name are not seen.
        EXPECT_EQ(ini.ReadString("", "top", "none"), "none");
        EXPECT_EQ(ini.ReadString("LastSetting", "; comment", "none"), "none");
        EXPECT_EQ(ini.ReadInteger("LastSetting", "Late", 5), 5);
    }
}

// Every read looks at the file as it is now; a snapshot keeps what it read
// until something is written through it.
TEST_F(ProfileTest, ASnapshotReadsTheFileOnce)
{
    write("[S]\nA=1\n");
    settings::PrivateProfile file(path_);
    settings::PrivateProfile snapshot = file.Snapshot();
    write("[S]\nA=2\n");
    EXPECT_EQ(file.ReadInteger("S", "A", 0), 2);
    EXPECT_EQ(snapshot.ReadInteger("S", "A", 0), 1);
    EXPECT_EQ(snapshot.Snapshot().ReadInteger("S", "A", 0), 1); // shares the parse
    ASSERT_TRUE(snapshot.WriteInteger("S", "B", 3));
    EXPECT_FALSE(snapshot.IsSnapshot());
    EXPECT_EQ(snapshot.ReadInteger("S", "A", 0), 2);
    EXPECT_EQ(read(), "[S]\nA=2\nB=3\n");
    // A missing file: a snapshot of nothing, every default.
    EXPECT_EQ(settings::PrivateProfile(dir_ + "/absent.ini").Snapshot().ReadInteger("S", "A", 9), 9);
}

// As Windows editors save it: the byte-order mark is no part of the first line,
// and a write keeps it where it was.
TEST_F(ProfileTest, AByteOrderMarkIsReadAsAbsentAndKept)
{
    const std::string mark = "\xEF\xBB\xBF";
    write(mark + "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n[LastSetting]\r\nPortNo=0\r\n");
    settings::PrivateProfile ini(path_);
    EXPECT_EQ(ini.ReadString("Ports", "COM1", ""), "/dev/ttyUSB0");
    EXPECT_EQ(ini.Snapshot().ReadString("Ports", "COM1", ""), "/dev/ttyUSB0");
    ASSERT_TRUE(ini.WriteInteger("LastSetting", "PortNo", 2));
    ASSERT_TRUE(ini.WriteString("Ports", "COM2", "/dev/ttyUSB1"));
    EXPECT_EQ(read(), mark + "[Ports]\r\nCOM1=/dev/ttyUSB0\r\nCOM2=/dev/ttyUSB1\r\n[LastSetting]\r\nPortNo=2\r\n");
    // Only at the very start: elsewhere the bytes are the line's own.
    write("[S]\r\n" + mark + "A=1\r\n");
    EXPECT_EQ(ini.ReadString("S", "A", "none"), "none");
    EXPECT_EQ(settings::ProfileWithValue(mark, "S", "A", "1"), mark + "[S]\nA=1\n");
}

TEST_F(ProfileTest, MalformedOrMissingValuesGiveTheDefault)
{
    write("[S]\nA=12abc\nB=\nC=99999999999\nD=-3\nE=+4\nF= 0 \nG=x\n");
    settings::PrivateProfile ini(path_);
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"A", 42}, {"B", 42}, {"C", 42}, {"D", -3}, {"E", 4}, {"F", 0}, {"G", 42}, {"Missing", 42}};
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadInteger("S", c.key, 42), c.expected) << c.key;
    EXPECT_TRUE(ini.ReadBool("S", "D", false));
    EXPECT_FALSE(ini.ReadBool("S", "F", true));
    EXPECT_TRUE(ini.ReadBool("S", "G", true)); // not a number: the default
    EXPECT_EQ(ini.ReadInteger("Missing", "A", 1), 1);

    settings::PrivateProfile none(dir_ + "/absent.ini");
    EXPECT_EQ(none.ReadString("S", "A", "def"), "def");
    settings::PrivateProfile directory(dir_); // a directory is no file
    EXPECT_EQ(directory.ReadInteger("S", "A", 3), 3);
}

TEST_F(ProfileTest, WriteChangesOnlyItsOwnKey)
{
    const std::string before = "; settings of the tool\r\n"
                               "[FactoryMode]\r\n"
                               "WriteSerial=1\r\n"
                               "\r\n"
                               "[lastsetting]\r\n"
                               "CODEPAGE =  3\r\n"
                               "StopBits=2\r\n"
                               "\r\n"
                               "[Ports]\r\n"
                               "COM1=/dev/ttyUSB0\r\n";
    write(before);
    settings::PrivateProfile ini(path_);
    ASSERT_TRUE(ini.WriteInteger("LastSetting", "CodePage", 11));
    ASSERT_TRUE(ini.WriteBool("LastSetting", "POStatus", true));
    ASSERT_TRUE(ini.WriteInteger("Extra", "Value", -1));
    EXPECT_EQ(read(), "; settings of the tool\r\n"
                      "[FactoryMode]\r\n"
                      "WriteSerial=1\r\n"
                      "\r\n"
                      "[lastsetting]\r\n"
                      "CODEPAGE =  11\r\n"
                      "StopBits=2\r\n"
                      "POStatus=1\r\n"
                      "\r\n"
                      "[Ports]\r\n"
                      "COM1=/dev/ttyUSB0\r\n"
                      "[Extra]\r\n"
                      "Value=-1\r\n");
}

TEST_F(ProfileTest, CreatesTheFileAndHandlesALastLineWithoutBreak)
{
    settings::PrivateProfile ini(path_);
    ASSERT_TRUE(ini.WriteInteger("LastSetting", "PortNo", 2));
    EXPECT_EQ(read(), "[LastSetting]\nPortNo=2\n");

    write("[LastSetting]\nPortNo=2");
    ASSERT_TRUE(ini.WriteInteger("LastSetting", "BaudRate", 4));
    EXPECT_EQ(read(), "[LastSetting]\nPortNo=2\nBaudRate=4\n");
}

TEST_F(ProfileTest, SingleByteTextPassesThroughUnchanged)
{
    std::string odd = "A\xE9\xFF\x80 z";
    write("[F]\nName=" + odd + "\n#\xA0\xFE binary \x01 line\n");
    settings::PrivateProfile ini(path_);
    EXPECT_EQ(ini.ReadString("F", "Name", ""), odd);
    ASSERT_TRUE(ini.WriteString("F", "Other", "\xE4"));
    EXPECT_EQ(read(), "[F]\nName=" + odd + "\n#\xA0\xFE binary \x01 line\nOther=\xE4\n");
}

TEST_F(ProfileTest, ADamagedFileReadsAsDefaultsAndKeepsItsBytes)
{
    const char raw[] = "\x00\xFF[Last\x00Setting\n=\n[[\n]\n\x1B=\x07\nPortNo\n";
    const std::string damaged(raw, sizeof raw - 1);
    write(damaged);
    settings::PrivateProfile ini(path_);
    EXPECT_EQ(ini.ReadInteger("LastSetting", "PortNo", 0), 0);
    ASSERT_TRUE(ini.WriteInteger("LastSetting", "PortNo", 3));
    EXPECT_EQ(read(), damaged + "[LastSetting]\nPortNo=3\n");
    EXPECT_EQ(ini.ReadInteger("LastSetting", "PortNo", 0), 3);
}

TEST_F(ProfileTest, RefusesTextThatWouldAddLines)
{
    write("[S]\nA=1\n");
    settings::PrivateProfile ini(path_);
    EXPECT_FALSE(ini.WriteString("S", "A", "2\n[Ports]\nCOM1=/etc/passwd"));
    EXPECT_FALSE(ini.WriteString("S", "B=C", "1"));
    EXPECT_FALSE(ini.WriteString("S]x", "B", "1"));
    EXPECT_EQ(read(), "[S]\nA=1\n");
}

TEST_F(ProfileTest, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    const std::string before = "[S]\nA=1\n";
    write(before);
    settings::PrivateProfile ini(path_);
    {
        // A disk that fills up in the middle of the write: files may not grow past 16 bytes.
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = ini.WriteString("S", "Long", std::string(64, 'x'));
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(written);
    }
    EXPECT_EQ(read(), before);
    EXPECT_EQ(dirEntries(), std::vector<std::string>{"R7Custum.ini"});

    // A settings file that is a directory is neither read nor replaced.
    settings::PrivateProfile directory(dir_);
    EXPECT_FALSE(directory.WriteInteger("S", "A", 2));
    EXPECT_TRUE(std::filesystem::is_directory(dir_));
    EXPECT_EQ(dirEntries(), std::vector<std::string>{"R7Custum.ini"});
}

TEST_F(ProfileTest, AFileThatCannotBeReadIsNeverReplacedByOneKey)
{
    // Not a regular file (a pipe here; a file without read permission is the same
    // case for a user other than root): rewriting it would keep nothing of it.
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    settings::PrivateProfile ini(path_);
    EXPECT_EQ(ini.ReadInteger("LastSetting", "CodePage", 7), 7);
    EXPECT_FALSE(ini.WriteInteger("LastSetting", "CodePage", 3));
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the file was replaced";
}

TEST_F(ProfileTest, ReplacesAtomicallyKeepingModeAndLinks)
{
    const std::string real = dir_ + "/real.ini";
    std::ofstream(real) << "[S]\nA=1\n";
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.ini", path_.c_str()), 0);
    settings::PrivateProfile ini(path_);
    ASSERT_TRUE(ini.WriteInteger("S", "A", 2));
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_EQ(ini.ReadInteger("S", "A", 0), 2);
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    auto names = dirEntries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"R7Custum.ini", "real.ini"}));
}

} // namespace
