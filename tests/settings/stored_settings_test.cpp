// The settings file's keys as the tool reads them and as the window writes its
// last choices back: each key into its own member, of its own type, and the
// window's keys written in the order and form the file has always had.
#include "settings/stored_settings.h"
#include "tests/settings/profile_fixture.h"
#include "tests/settings/unusual_settings.h"

namespace {

using settings::StoredSettings;
using testsettings::Unusual;

class StoredSettingsTest : public ProfileTest {};

// Every member compared on its own.
void ExpectSame(const StoredSettings& got, const StoredSettings& want)
{
    EXPECT_EQ(got.writeSerial, want.writeSerial);
    EXPECT_EQ(got.makerName, want.makerName);
    EXPECT_EQ(got.modelName, want.modelName);
    EXPECT_EQ(got.codePage, want.codePage);
    EXPECT_EQ(got.international, want.international);
    EXPECT_EQ(got.poStatus, want.poStatus);
    EXPECT_EQ(got.transBuf, want.transBuf);
    EXPECT_EQ(got.pass20x2, want.pass20x2);
    EXPECT_EQ(got.pass256x64, want.pass256x64);
    EXPECT_EQ(got.poMacro, want.poMacro);
    EXPECT_EQ(got.emulate41x, want.emulate41x);
    EXPECT_EQ(got.commandDefault, want.commandDefault);
    EXPECT_EQ(got.enableWithInit, want.enableWithInit);
    EXPECT_EQ(got.enableMaceo, want.enableMaceo);
    EXPECT_EQ(got.baudRate, want.baudRate);
    EXPECT_EQ(got.portNo, want.portNo);
    EXPECT_EQ(got.charSize, want.charSize);
    EXPECT_EQ(got.parityBits, want.parityBits);
    EXPECT_EQ(got.stopBits, want.stopBits);
}

TEST_F(StoredSettingsTest, EveryKeyIsReadIntoItsOwnMember)
{
    write("[FactoryMode]\nWriteSerial=1\nMakerName=ACME\nModelName=VQ-R999\n"
          "[LastSetting]\nCodePage=9\nInternational=12\nPOStatus=1\nTransBuf=1\nPass20x2=0\nPass256x64=0\n"
          "POMacro=1\nEmurate=0\nCommandDefault=1\nEnablewithInit=1\nEnableMACEO=1\nBaudRate=6\nPortNo=7\n"
          "CharSize=7\nParityBits=Odd\nStopBits=1.5\n");
    ExpectSame(settings::ReadStoredSettings(settings::PrivateProfile(path_)), Unusual());

    // The same keys in the other section are not them.
    write("[LastSetting]\nWriteSerial=1\nMakerName=ACME\n[FactoryMode]\nCodePage=9\nCharSize=7\n");
    ExpectSame(settings::ReadStoredSettings(settings::PrivateProfile(path_)), StoredSettings());
}

// The window's closing writes these bytes; what it writes reads back as it was,
// and the keys it does not write keep their defaults.
TEST_F(StoredSettingsTest, TheWindowsKeysAreWrittenAndReadBack)
{
    settings::PrivateProfile ini(path_);
    ASSERT_TRUE(settings::WriteLastSettings(ini, Unusual()));
    EXPECT_EQ(read(), NewFileLines("[LastSetting]\nCodePage=9\nInternational=12\nPOStatus=1\nTransBuf=1\nPass20x2=0\n"
                                   "Pass256x64=0\nPOMacro=1\nEmurate=0\nBaudRate=6\nPortNo=7\n"));

    StoredSettings want;
    const StoredSettings written = Unusual();
    want.codePage = written.codePage;
    want.international = written.international;
    want.poStatus = written.poStatus;
    want.transBuf = written.transBuf;
    want.pass20x2 = written.pass20x2;
    want.pass256x64 = written.pass256x64;
    want.poMacro = written.poMacro;
    want.emulate41x = written.emulate41x;
    want.baudRate = written.baudRate;
    want.portNo = written.portNo;
    ExpectSame(settings::ReadStoredSettings(ini), want);

    // Over a file that has some of them: each replaced where it stands (its
    // name's spelling kept), the missing ones added at the section's end, all
    // else kept with the file's line ends. Nothing selected is written as -1.
    write("; note\r\n[lastsetting]\r\nportno=3\r\nCharSize=7\r\nemurate=1\r\n[Ports]\r\nCOM1=/dev/ttyS0\r\n");
    StoredSettings none = Unusual();
    none.codePage = -1;
    none.baudRate = -1;
    ASSERT_TRUE(settings::WriteLastSettings(ini, none));
    EXPECT_EQ(read(), "; note\r\n[lastsetting]\r\nportno=7\r\nCharSize=7\r\nemurate=0\r\nCodePage=-1\r\n"
                      "International=12\r\nPOStatus=1\r\nTransBuf=1\r\nPass20x2=0\r\nPass256x64=0\r\nPOMacro=1\r\n"
                      "BaudRate=-1\r\n[Ports]\r\nCOM1=/dev/ttyS0\r\n");
}

// A list's index outside its list loads as that key's default, whatever put it
// there (-1 for a list with no selection, a number typed by hand), and says so
// by its key; every other key is read as it stands.
TEST_F(StoredSettingsTest, AnIndexOutsideItsListIsTakenAsMissing)
{
    struct Case {
        const char* line;
        int StoredSettings::*member;
        const char* problem; // empty: taken
    };
    const Case cases[] = {
        {"BaudRate=-1", &StoredSettings::baudRate,
         "BaudRate=-1 in [LastSetting] is outside the list of bit rates (0 to 6), so it is taken as missing: the "
         "default, 4"},
        {"BaudRate=7", &StoredSettings::baudRate, "BaudRate=7"},
        {"BaudRate=6", &StoredSettings::baudRate, ""},
        {"PortNo=-1", &StoredSettings::portNo, "PortNo=-1 in [LastSetting] is outside the list of ports (0 to 8)"},
        {"portno=9", &StoredSettings::portNo, "PortNo=9"},
        {"PortNo=8", &StoredSettings::portNo, ""},
        {"CodePage=12", &StoredSettings::codePage, "CodePage=12 in [LastSetting] is outside the list of code tables (0 to 11)"},
        {"CodePage=11", &StoredSettings::codePage, ""},
        {"International=-1", &StoredSettings::international,
         "International=-1 in [LastSetting] is outside the list of international character sets (0 to 13)"},
        {"International=99", &StoredSettings::international, "International=99"},
        {"International=13", &StoredSettings::international, ""},
        // Not a number at all: the default, as for any integer, without a word.
        {"BaudRate=fast", &StoredSettings::baudRate, ""},
    };
    const StoredSettings defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write(std::string("[LastSetting]\nPOStatus=1\n") + c.line + "\nCharSize=7\n");
        std::vector<settings::SettingsProblem> problems;
        const StoredSettings s = settings::ReadStoredSettings(settings::PrivateProfile(path_), &problems);
        EXPECT_TRUE(s.poStatus);
        EXPECT_EQ(s.charSize, 7);
        const std::string problem = c.problem;
        if (problem.empty()) {
            EXPECT_TRUE(problems.empty());
            continue;
        }
        EXPECT_EQ(s.*c.member, defaults.*c.member);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].section, "LastSetting");
        EXPECT_EQ(problems[0].text.substr(0, problem.size()), problem);
        EXPECT_EQ(problems[0].key, problem.substr(0, problem.find('=')));
        // Without a list to fill, the same values.
        EXPECT_EQ(settings::ReadStoredSettings(settings::PrivateProfile(path_)).*c.member, defaults.*c.member);
    }

    // Two at once, each named.
    write("[LastSetting]\nBaudRate=-1\nPortNo=-1\n");
    std::vector<settings::SettingsProblem> problems;
    settings::ReadStoredSettings(settings::PrivateProfile(path_), &problems);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].key, "BaudRate");
    EXPECT_EQ(problems[1].key, "PortNo");
}

} // namespace
