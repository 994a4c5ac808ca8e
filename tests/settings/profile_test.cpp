// The settings file class: lookups as the private-profile format has them, writes
// that change only their own key, and a file that is never left damaged.
#include "settings/private_profile.h"
#include "tests/settings/profile_fixture.h"

namespace {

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
    EXPECT_EQ(settings::ProfileWithValue(mark, "S", "A", "1"), mark + NewFileLines("[S]\nA=1\n"));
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
    EXPECT_EQ(read(), NewFileLines("[LastSetting]\nPortNo=2\n")); // a new file: the platform's line ends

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
    const std::string damaged = "\xFF[Last\x7FSetting\n=\n[[\n]\n\x1B=\x07\nPortNo\n";
    write(damaged);
    settings::PrivateProfile ini(path_);
    EXPECT_EQ(ini.ReadInteger("LastSetting", "PortNo", 0), 0);
    ASSERT_TRUE(ini.WriteInteger("LastSetting", "PortNo", 3));
    EXPECT_EQ(read(), damaged + "[LastSetting]\nPortNo=3\n");
    EXPECT_EQ(ini.ReadInteger("LastSetting", "PortNo", 0), 3);
}

// The file as Windows' own profile calls read and write it: a key line without
// "=" is that key with no value, which reads as missing and hides a later line
// of the same key; a write gives that line its value. A CR alone ends a line, and new lines end as the file's do.
TEST_F(ProfileTest, ABareKeyIsTheKeyWithNoValueAndAWriteFillsIt)
{
    struct Case {
        const char* file;
        const char* read; // PortNo in [S], or nullptr for none
        const char* written; // the file after PortNo=3 is written into [S]
    };
    const Case cases[] = {
        {"[S]\nPortNo\nPortNo=2\n", nullptr, "[S]\nPortNo=3\nPortNo=2\n"},
        {"[S]\n  portno  \t\r\nX=1\r\n", nullptr, "[S]\n  portno=3\r\nX=1\r\n"},
        {"[S]\nPortNo", nullptr, "[S]\nPortNo=3"},
        {"[T]\nPortNo\n[S]\nPortNo=2\n", "2", "[T]\nPortNo\n[S]\nPortNo=3\n"},
        {"; PortNo\n[S]\n;PortNo\n#PortNo\n", nullptr, "; PortNo\n[S]\n;PortNo\n#PortNo\nPortNo=3\n"},
        // CR alone ends a line, and a new line ends with CR too.
        {"[S]\rA=1\rPortNo=2\r", "2", "[S]\rA=1\rPortNo=3\r"},
        {"[S]\rA=1", nullptr, "[S]\rA=1\rPortNo=3\r"},
        {"[T]\rPortNo=1\r\r[S]\n\rPortNo=4", "4", "[T]\rPortNo=1\r\r[S]\n\rPortNo=3"},
        {"x\r", nullptr, "x\r[S]\rPortNo=3\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.file)));
        write(c.file);
        settings::PrivateProfile ini(path_);
        const std::optional<std::string> want = c.read ? std::optional<std::string>(c.read) : std::nullopt;
        EXPECT_EQ(ini.Find("S", "PortNo"), want);
        EXPECT_EQ(ini.Snapshot().Find("S", "PortNo"), want);
        ASSERT_TRUE(ini.WriteInteger("S", "PortNo", 3));
        EXPECT_EQ(read(), c.written);
        EXPECT_EQ(ini.Find("S", "PortNo"), "3");
    }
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

TEST_F(ProfileTest, ASettingsFileThatIsADirectoryIsNeitherReadNorReplaced)
{
    write("[S]\nA=1\n");
    settings::PrivateProfile directory(dir_);
    EXPECT_EQ(directory.ReadInteger("S", "A", 7), 7);
    EXPECT_FALSE(directory.WriteInteger("S", "A", 2));
    EXPECT_TRUE(std::filesystem::is_directory(dir_));
    EXPECT_EQ(dirEntries(), std::vector<std::string>{"R7Custum.ini"});
}

} // namespace
