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
    EXPECT_EQ(read(), "[LastSetting]\nCodePage=9\nInternational=12\nPOStatus=1\nTransBuf=1\nPass20x2=0\n"
                      "Pass256x64=0\nPOMacro=1\nEmurate=0\nBaudRate=6\nPortNo=7\n");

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

} // namespace
