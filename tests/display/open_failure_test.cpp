// What the controller keeps of an Open that returned false, for its caller to
// explain: the port number, the device COMn stands for, the system's error
// number of the failed open and the port object's message.
#include <string>

#include "controller_fixture.h"
#include "serial/port_platform.h"

namespace {

// A device name that names nothing, as this platform spells device names.
std::string MissingDevice()
{
    for (const char* name : {"/dev/vqr-no-such-tty", "COM199"})
        if (serial::PortTable::usableDevicePath(name))
            return name;
    return {};
}

TEST_F(ControllerTest, AFailedOpenLeavesItsCauseForTheCaller)
{
    const std::string missing = MissingDevice();
    serial::PortTable::setDevicePath(2, missing);
    vqr.SetPortNo(2);
    ASSERT_FALSE(vqr.Open());
    EXPECT_FALSE(vqr.Opened);
    EXPECT_EQ(vqr.Comm, nullptr);
    EXPECT_EQ(vqr.LastOpenFailure.portNo, 2);
    EXPECT_EQ(vqr.LastOpenFailure.path, missing);
    // ENOENT on Linux; ERROR_FILE_NOT_FOUND on Windows, the same number.
    EXPECT_EQ(vqr.LastOpenFailure.error, 2);
    EXPECT_EQ(vqr.LastOpenFailure.message, "Couldn't open the COM port.");

    // A port number outside COM1 to COM9 (typed list text) stands for no device.
    vqr.SetPortNo(0);
    ASSERT_FALSE(vqr.Open());
    EXPECT_EQ(vqr.LastOpenFailure.portNo, 0);
    EXPECT_TRUE(vqr.LastOpenFailure.path.empty());
    EXPECT_EQ(vqr.LastOpenFailure.error, serial::port_platform::noSuchPortError());

    // Each Open starts afresh.
    vqr.SetPortNo(1);
    ASSERT_TRUE(vqr.Open());
    EXPECT_EQ(vqr.LastOpenFailure.portNo, 0);
    EXPECT_EQ(vqr.LastOpenFailure.error, 0);
    EXPECT_TRUE(vqr.LastOpenFailure.path.empty());
    EXPECT_TRUE(vqr.LastOpenFailure.message.empty());

    // The line held by another port object.
    TVQR second;
    second.SetPortNo(1);
    second.SetBitRate(9600);
    second.SetCharSize(8);
    ASSERT_FALSE(second.Open());
    EXPECT_EQ(second.LastOpenFailure.error, serial::port_platform::busyError());
    EXPECT_EQ(second.LastOpenFailure.path, "virtual line COM1");
}

// The device opened, but a setting was refused: no errno, the message says which.
TEST_F(ControllerTest, ASettingRefusedAtOpenKeepsItsMessage)
{
    vqr.SetBitRate(0);
    ASSERT_FALSE(vqr.Open());
    EXPECT_EQ(vqr.LastOpenFailure.portNo, 1);
    EXPECT_EQ(vqr.LastOpenFailure.error, 0);
    EXPECT_EQ(vqr.LastOpenFailure.path, serial::PortTable::devicePath(1));
    EXPECT_EQ(vqr.LastOpenFailure.message, "A error occurred in set up of communication speed.");
}

} // namespace
