// Port discovery and the open-failure explanation on a fake system laid out in a
// temporary directory as sysfs, /dev (with /dev/serial/by-id) and /proc are.
#include <fcntl.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "serial/open_failure_linux.h"
#include "serial/port_discovery_linux.h"
#include "tests/serial/fake_system.h"
#include "serial/port_table.h"

namespace {

using serial::PortPresence;
using serialtest::FakeSystem;

// The text holds (or lacks) the part; on failure both are printed.
#define EXPECT_HAS(text, part)                                                                                  \
    EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\nin:\n" << (text)
// Both macros evaluate their arguments more than once when a check fails, so pass expressions
// without side effects.
#define EXPECT_LACKS(text, part)                                                                                \
    EXPECT_EQ((text).find(part), std::string::npos) << "unexpected: " << (part) << "\nin:\n" << (text)

// The ids are hexadecimal digits without a prefix, as sysfs writes them; the strings after them
// are manufacturer, product and serial number.
const FakeSystem::Usb Ftdi{"1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3"};
const FakeSystem::Usb Arduino{"1-3", "2341", "0043", "Arduino (www.arduino.cc)", "Arduino Uno", "75735323"};
// Empty strings make the fake device leave out its manufacturer, product and serial files, so a
// description has nothing but the ids to go by.
const FakeSystem::Usb Ch340{"1-4", "1a86", "7523", "", "", ""};
const char* const FtdiById = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
const char* const ArduinoById = "usb-Arduino__www.arduino.cc__Arduino_Uno_75735323-if00";

// A machine with USB serial adapters (an FTDI chip on ftdi_sio, an Arduino on
// cdc_acm), a built-in 16550A on the PNP serial driver, two 8250 nodes without a
// UART, and a virtual console.
class PortDiscovery : public ::testing::Test {
protected:
    // ttyS1 and ttyS10 share one platform device and its driver link; what sets them apart from
    // ttyS0 is the type attribute, "0" and "unknown" against "4". Tests that need more devices add
    // them on top of these.
    void SetUp() override
    {
        sys.addUsbSerial("ttyUSB0", Ftdi, "ftdi_sio", FtdiById);
        sys.addAcm("ttyACM0", Arduino, ArduinoById);
        sys.addUart("ttyS0", "pnp0/00:01", "serial", "4");
        sys.addUart("ttyS1", "platform/serial8250", "serial8250", "0");
        sys.addUart("ttyS10", "platform/serial8250", "serial8250", "unknown");
        sys.addVirtualTty("tty0");
    }

    std::vector<serial::SerialPortInfo> discover() const
    {
        return serial::discoverSerialPorts(sys.roots().sys, sys.roots().dev);
    }

    serial::ExplainSources sources(serial::UserGroups groups = {}) const
    {
        serial::ExplainSources s;
        s.roots = sys.roots();
        // Captured by value, because the function is called after the parameter is gone.
        s.userGroups = [groups] { return groups; };
        s.groupName = [dialout = DialoutGid](gid_t gid) {
            return gid == dialout ? std::string("dialout") : std::string();
        };
        return s;
    }

    // The device's group stands for dialout: the tests' own group, which a plain
    // user may give a file of theirs as well as root may.
    const gid_t DialoutGid = ::getegid();
    FakeSystem sys;
};

std::vector<std::string> names(const std::vector<serial::SerialPortInfo>& ports)
{
    std::vector<std::string> out;
    for (const auto& p : ports)
        out.push_back(p.name);
    return out;
}

TEST_F(PortDiscovery, FindsEachSerialDeviceWithItsDriverIdsStringsAndByIdLink)
{
    const auto ports = discover();
    // The order is by name, not by creation: ttyUSB0 was added first and comes last. ttyS1 and
    // ttyS10 drop out for want of a UART, tty0 because it has no device link.
    ASSERT_EQ(names(ports), (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB0"}));

    const auto& acm = ports[0];
    EXPECT_EQ(acm.node, sys.dev("ttyACM0"));
    EXPECT_EQ(acm.driver, "cdc_acm");
    EXPECT_TRUE(acm.usb);
    // The sysfs text "2341" is parsed as hexadecimal, giving 0x2341 (9025 in decimal).
    EXPECT_EQ(acm.vendorId, 0x2341);
    EXPECT_EQ(acm.productId, 0x0043);
    EXPECT_EQ(acm.product, "Arduino Uno");
    // The link is found from the node it points to and reported by its full path in by-id, not by
    // its target.
    EXPECT_EQ(acm.byId, sys.byId(ArduinoById));

    const auto& uart = ports[1];
    EXPECT_EQ(uart.node, sys.dev("ttyS0"));
    // The name is the last part of the driver link's target, sys/bus/platform/drivers/serial.
    EXPECT_EQ(uart.driver, "serial");
    EXPECT_FALSE(uart.usb);
    EXPECT_EQ(uart.uartType, "16550A");
    EXPECT_TRUE(uart.byId.empty());

    const auto& ftdi = ports[2];
    EXPECT_EQ(ftdi.node, sys.dev("ttyUSB0"));
    EXPECT_EQ(ftdi.driver, "ftdi_sio");
    EXPECT_TRUE(ftdi.usb);
    EXPECT_EQ(ftdi.vendorId, 0x0403);
    EXPECT_EQ(ftdi.productId, 0x6001);
    EXPECT_EQ(ftdi.manufacturer, "FTDI");
    EXPECT_EQ(ftdi.product, "FT232R USB UART");
    EXPECT_EQ(ftdi.serialNumber, "A1B2C3");
    EXPECT_EQ(ftdi.byId, sys.byId(FtdiById));
}

// The 8250 driver keeps a ttyS node for each of its ports; those without a UART
// (type 0, "unknown") have nothing behind them and are not listed.
TEST_F(PortDiscovery, AUartOfUnknownTypeCountsAsAbsent)
{
    const auto found = names(discover());
    EXPECT_EQ(std::count(found.begin(), found.end(), "ttyS1"), 0);
    EXPECT_EQ(std::count(found.begin(), found.end(), "ttyS10"), 0);
    // Both nodes exist in the fake /dev, so the answer has to be NoHardware rather than Missing;
    // it rests on the type attribute alone.
    EXPECT_EQ(serial::lookUpPort(sys.dev("ttyS1"), sys.roots()).presence, PortPresence::NoHardware);
    EXPECT_EQ(serial::lookUpPort(sys.dev("ttyS10"), sys.roots()).presence, PortPresence::NoHardware);
    EXPECT_EQ(serial::lookUpPort(sys.dev("ttyS0"), sys.roots()).presence, PortPresence::Present);
}

// Since Linux 6.5 a UART's tty hangs off the serial core's port device, whose
// driver ("port") says nothing; the UART's own driver is named.
TEST_F(PortDiscovery, AUartBehindTheSerialCoresPortDeviceIsNamedByItsOwnDriver)
{
    // The last argument nests two more devices: pnp0/00:04 gets the child 00:04:0 with driver
    // "ctrl", and that one the child 00:04:0.0 with driver "port", where the tty hangs. The lookup
    // has to climb past both to reach "serial".
    sys.addUart("ttyS4", "pnp0/00:04", "serial", "4", true);
    const auto ports = discover();
    const auto it = std::find_if(ports.begin(), ports.end(), [](const auto& p) { return p.name == "ttyS4"; });
    // Ends the test here if the port is not found, since the checks below dereference the
    // iterator.
    ASSERT_NE(it, ports.end());
    EXPECT_EQ(it->driver, "serial");
    EXPECT_EQ(it->uartType, "16550A");
}

TEST_F(PortDiscovery, NamesAreOrderedByTheirNumbers)
{
    sys.addUart("ttyS2", "pnp0/00:02", "serial", "4");
    sys.addUart("ttyS11", "pnp0/00:03", "serial", "4");
    // Plain string order would put ttyS11 before ttyS2, as '1' sorts before '2'; comparing the
    // numbers puts 2 before 11.
    EXPECT_EQ(names(discover()), (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS2", "ttyS11", "ttyUSB0"}));
}

// Opening a real serial device can change its modem lines, so discovery, description and
// explanation must work from names, links and attributes. An inotify watch on the fake /dev
// records whether a node was opened, read or changed meanwhile.
TEST_F(PortDiscovery, NothingIsEverOpened)
{
    // Non-blocking, so that the read loop below ends with an error once the queued events are used
    // up instead of waiting for more.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch covers the entries of the directory itself, not those of its subdirectories. An
    // open through a by-id link still shows, because it opens the node in this directory.
    ASSERT_GE(::inotify_add_watch(watch, sys.roots().dev.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0);
    discover();
    for (const char* name : {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "ttyUSB7"})
        serial::describePort(sys.dev(name), sys.roots());
    serial::describePort(sys.byId(FtdiById), sys.roots());
    serial::explainOpenFailure({1, sys.dev("ttyUSB0"), EBUSY, ""}, sources());
    serial::explainOpenFailure({1, sys.dev("ttyS1"), EIO, ""}, sources());
    std::vector<std::string> touched;
    // The events are read in place through a cast pointer, so the buffer needs the alignment of
    // inotify_event.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            // Listing a directory opens it too, and that is allowed; events that concern
            // directories or carry no name are passed over.
            if (!(event->mask & IN_ISDIR) && event->len > 0)
                touched.push_back(event->name);
            // Events vary in length: a fixed header, then len bytes of name including its padding.
            // Stepping by the header size alone would land inside a name.
            p += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_TRUE(touched.empty()) << "opened: " << ::testing::PrintToString(touched);
}

TEST_F(PortDiscovery, EachPathIsDescribedForTheToolTip)
{
    using serial::describePort;
    const auto& r = sys.roots();
    EXPECT_EQ(describePort(sys.dev("ttyUSB0"), r), sys.dev("ttyUSB0") + ": FTDI FT232R USB UART, serial A1B2C3");
    // A path that is a link keeps its own name in front and gets the node it leads to in
    // parentheses.
    EXPECT_EQ(describePort(sys.byId(FtdiById), r),
              sys.byId(FtdiById) + ": FTDI FT232R USB UART, serial A1B2C3 (" + sys.dev("ttyUSB0") + ")");
    EXPECT_EQ(describePort(sys.dev("ttyACM0"), r),
              sys.dev("ttyACM0") + ": Arduino (www.arduino.cc) Arduino Uno, serial 75735323");
    EXPECT_EQ(describePort(sys.dev("ttyS0"), r), sys.dev("ttyS0") + ": built-in serial port (16550A UART)");
    EXPECT_EQ(describePort(sys.dev("ttyS1"), r), sys.dev("ttyS1") + ": no serial hardware");
    EXPECT_EQ(describePort(sys.dev("ttyUSB3"), r), sys.dev("ttyUSB3") + ": no such device");
    EXPECT_EQ(describePort(sys.byId("usb-Prolific-if00-port0"), r), sys.byId("usb-Prolific-if00-port0") + ": no such device");
    EXPECT_EQ(describePort(sys.dev("tty0"), r), sys.dev("tty0") + ": no serial device behind it");

    // A chip without strings is named by its ids; a product that names its maker is not doubled.
    sys.addUsbSerial("ttyUSB1", Ch340, "ch341", "");
    EXPECT_EQ(describePort(sys.dev("ttyUSB1"), r), sys.dev("ttyUSB1") + ": USB serial adapter 1a86:7523");
    sys.addUsbSerial("ttyUSB2", {"1-5", "10c4", "ea60", "Silicon Labs", "Silicon Labs CP2102 USB to UART", "0001"},
                     "cp210x", "");
    // The product string already begins with the manufacturer, so "Silicon Labs" appears once; for
    // the FTDI adapter above the two strings are joined.
    EXPECT_EQ(describePort(sys.dev("ttyUSB2"), r), sys.dev("ttyUSB2") + ": Silicon Labs CP2102 USB to UART, serial 0001");

    // An adapter pulled: its node and its by-id link are gone.
    sys.removeNode("ttyUSB0");
    // removeNode deletes the /dev node while the sysfs entries stay, so the answer has to depend
    // on the node being there. Through the by-id path the same loss counts as Missing.
    EXPECT_EQ(describePort(sys.dev("ttyUSB0"), r), sys.dev("ttyUSB0") + ": no such device");
    EXPECT_EQ(serial::lookUpPort(sys.byId(FtdiById), r).presence, PortPresence::Missing);
}

TEST_F(PortDiscovery, APseudoTerminalIsNamedAsOne)
{
    char name[128] = {};
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The other end cannot be opened before grantpt and unlockpt, and its node exists only while
    // the master is open, so the master is closed after the description.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    // Default roots are the real /sys and /dev, needed because the kernel makes the
    // pseudo-terminal outside the fake tree.
    serial::SystemRoots real;
    EXPECT_EQ(serial::describePort(name, real), std::string(name) + ": pseudo-terminal");
    ::close(master);
}

// ---- the open-failure explanation ----

TEST_F(PortDiscovery, AMissingDeviceIsNamedAndThePresentAdaptersGetTheirPortsLines)
{
    // The failure is given as port number, path, errno value and the port object's own message.
    // The errno value decides which cause is explained.
    const std::string text = serial::explainOpenFailure({3, sys.dev("ttyUSB3"), ENOENT, "Couldn't open the COM port."},
                                                        sources());
    EXPECT_HAS(text, "COM3 stands for " + sys.dev("ttyUSB3") + ": no such device.");
    EXPECT_HAS(text, "No such file or directory (ENOENT)");
    EXPECT_HAS(text, "Cause: no such device: " + sys.dev("ttyUSB3") + " does not exist.");
    EXPECT_HAS(text, "in plugging order");
    // Every port present, each with the line that would point COM3 at it: by its by-id path where it has one.
    EXPECT_HAS(text, sys.dev("ttyUSB0") + ": FTDI FT232R USB UART, serial A1B2C3 (0403:6001, ftdi_sio)\n"
                                "    COM3=" + sys.byId(FtdiById) + "\n");
    EXPECT_HAS(text, "    COM3=" + sys.byId(ArduinoById) + "\n");
    EXPECT_HAS(text, sys.dev("ttyS0") + ": built-in serial port (16550A UART) (serial)\n    COM3=" +
                                sys.dev("ttyS0") + "\n");
    // A node without hardware must not be offered as a replacement, although it exists in /dev.
    EXPECT_LACKS(text, "COM3=" + sys.dev("ttyS1"));
    EXPECT_LACKS(text, "brltty");
    EXPECT_HAS(text, "each with the line that points COM3 at it, to add to the settings file's [Ports] section:\n");

    // The settings file read names where the lines go, by its full path.
    serial::PortTable::setSettingsFile("/home/tech/R7Custum.ini");
    // The settings file path is global state. It is cleared right after the call and before the
    // check, so later explanations go back to the general wording.
    const std::string named = serial::explainOpenFailure({3, sys.dev("ttyUSB3"), ENOENT, ""}, sources());
    serial::PortTable::setSettingsFile({});
    EXPECT_HAS(named, "each with the line that points COM3 at it, to add to [Ports] in the settings file "
                      "/home/tech/R7Custum.ini:\n");
}

TEST_F(PortDiscovery, AByIdNameWhoseAdapterIsAwayAndBrlttyAreCalledOut)
{
    // The process holds no file; that its command name shows in /proc is enough for the hint.
    sys.addProcess(812, "brltty", {});
    const std::string text =
        serial::explainOpenFailure({1, sys.byId("usb-1a86_USB_Serial-if00-port0"), ENOENT, ""}, sources());
    EXPECT_HAS(text, "No adapter of this name is plugged in");
    EXPECT_HAS(text, "brltty runs on this machine");
    EXPECT_HAS(text, "CH340 and CP210x");
}

TEST_F(PortDiscovery, ABuiltInNodeWithoutHardwareIsSaidToBeOne)
{
    const std::string text = serial::explainOpenFailure({2, sys.dev("ttyS1"), EIO, ""}, sources());
    EXPECT_HAS(text, "COM2 stands for " + sys.dev("ttyS1") + ": no serial hardware.");
    EXPECT_HAS(text, "is a built-in serial port node with no serial hardware behind it");
    EXPECT_HAS(text, "COM2=" + sys.byId(FtdiById));
}

// Gives the FTDI node a known owner, group and mode, then varies the user's groups. A UserGroups
// value holds the user's name, the groups this login has, and the groups the account has.
class Permission : public PortDiscovery {
protected:
    // The name of the user the tests run as, which owns the fake device.
    static std::string OwnName()
    {
        // getpwuid gives null for a user id without an account entry, as can happen in a
        // container; the number then stands in for the name.
        const passwd* entry = ::getpwuid(::geteuid());
        return entry ? entry->pw_name : std::to_string(::geteuid());
    }
    void SetUp() override
    {
        PortDiscovery::SetUp();
        // The new owner and group are the process's own, so the call needs no root rights. The
        // base SetUp has to run first, as it creates the node.
        ASSERT_EQ(::chown(sys.dev("ttyUSB0").c_str(), ::geteuid(), DialoutGid), 0);
        ASSERT_EQ(::chmod(sys.dev("ttyUSB0").c_str(), 0660), 0);
    }
    std::string explain(const serial::UserGroups& groups)
    {
        // The open is made to fail by the by-id path, yet the expected texts name ttyUSB0:
        // permissions are those of the node behind the link.
        return serial::explainOpenFailure({1, sys.byId(FtdiById), EACCES, ""}, sources(groups));
    }
};

TEST_F(Permission, NotInTheGroup)
{
    const std::string text = explain({"anna", {1000, 24}, {1000, 24}});
    EXPECT_HAS(text, "Permission denied (EACCES)");
    EXPECT_HAS(text, "Cause: no permission: " + sys.dev("ttyUSB0") + " is -rw-rw----, owner " + OwnName() +
                         ", group dialout.");
    EXPECT_HAS(text, "You (anna) are not in the group dialout. Add yourself with `sudo usermod -aG dialout anna`");
    EXPECT_HAS(text, "a new group counts only from a new login");
}

TEST_F(Permission, InTheGroupButNotInThisLogin)
{
    // DialoutGid is in the account's list and missing from the login's, which calls for a new
    // login, not for another usermod.
    const std::string text = explain({"anna", {1000, 24}, {1000, 24, DialoutGid}});
    EXPECT_HAS(text, "You (anna) are in the group dialout, but this login began before you were added: "
                                "a new group counts only from a new login.");
    EXPECT_LACKS(text, "usermod");
}

TEST_F(Permission, InTheGroupAndThisLoginHasIt)
{
    const std::string text = explain({"anna", {1000, DialoutGid}, {1000, DialoutGid}});
    EXPECT_HAS(text, "are in the group dialout and this login has it, yet the open was refused");
}

TEST_F(Permission, AGroupWithoutAccessCannotHelp)
{
    // Mode 0600 takes away the group's access, so joining the group would not help and must not be
    // advised.
    ASSERT_EQ(::chmod(sys.dev("ttyUSB0").c_str(), 0600), 0);
    const std::string text = explain({"anna", {1000}, {1000}});
    EXPECT_HAS(text, "is -rw-------");
    EXPECT_HAS(text, "Its group may not read and write it, so only its owner may open it.");
}

TEST_F(PortDiscovery, AHolderIsNamedByPidAndCommandAndModemManagerCalledOut)
{
    sys.addProcess(4711, "minicom", {sys.dev("ttyACM0")});
    // File descriptors are numbered from 3, so fd/3 leads to /dev/null and fd/4 to ttyUSB0. The
    // holder is found by comparing such link targets with the node, even though the failed open
    // used the by-id path.
    sys.addProcess(1234, "ModemManager", {"/dev/null", sys.dev("ttyUSB0")});
    sys.addProcess(99, "bash", {"/dev/pts/1"});
    std::string text = serial::explainOpenFailure({1, sys.byId(FtdiById), EWOULDBLOCK, ""}, sources());
    EXPECT_HAS(text, "Cause: another process holds it: pid 1234 (ModemManager).\n");
    EXPECT_HAS(text, "ModemManager probes serial adapters for modems when they are plugged in");
    EXPECT_HAS(text, "ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
    // The port it stands for is marked in the list.
    EXPECT_HAS(text, "(0403:6001, ftdi_sio), the device COM1 stands for\n");

    // ModemManager still runs and holds ttyUSB0, but it does not hold this port, so the text must
    // not bring it up.
    text = serial::explainOpenFailure({1, sys.dev("ttyACM0"), EBUSY, ""}, sources());
    EXPECT_HAS(text, "Cause: another process holds it: pid 4711 (minicom).\n");
    EXPECT_HAS(text, "Close that program");
    EXPECT_LACKS(text, "ModemManager");
}

// The process is running but none of its visible files is the port. No holder can be named, so the
// text offers a command to find it and mentions ModemManager as a possibility.
TEST_F(PortDiscovery, AHolderThatCannotBeSeen)
{
    sys.addProcess(1234, "ModemManager", {"/dev/null"});
    const std::string text = serial::explainOpenFailure({1, sys.dev("ttyUSB0"), EBUSY, ""}, sources());
    EXPECT_HAS(text, "but /proc shows none that you may see");
    EXPECT_HAS(text, "`sudo fuser -v " + sys.dev("ttyUSB0") + "`");
    EXPECT_HAS(text, "ModemManager runs on this machine.");
}

TEST_F(PortDiscovery, OtherFailures)
{
    EXPECT_EQ(serial::explainOpenFailure({0, "", ENODEV, ""}, sources()),
              "COM0 is no port: the list offers COM 1 to COM 9, and typed text that is no item chooses none.\n");
    // An errno value of 0 means the open itself succeeded; the cause is then taken from the
    // message, and the line about a failed opening is left out.
    std::string text = serial::explainOpenFailure(
        {1, sys.dev("ttyS0"), 0, "A error occurred in set up of communication speed."}, sources());
    EXPECT_HAS(text, "Cause: the device opened, but setting it up failed: A error occurred in set up of "
                                "communication speed.");
    EXPECT_LACKS(text, "Opening it failed");
    text = serial::explainOpenFailure({1, sys.dev("tty0"), ENOTTY, ""}, sources());
    EXPECT_HAS(text, "is not a terminal device");
}

TEST_F(PortDiscovery, NoAdaptersPresent)
{
    FakeSystem empty;
    // No group functions are set here, as a missing device does not lead to the permission advice.
    serial::ExplainSources s;
    s.roots = empty.roots();
    const std::string text = serial::explainOpenFailure({1, empty.dev("ttyUSB0"), ENOENT, ""}, s);
    EXPECT_HAS(text, "No serial adapters are present");
    EXPECT_HAS(text, "ls -l /dev/serial/by-id/");
}

TEST_F(PortDiscovery, TheRootsInUseCanBePointedAtAFakeTree)
{
    EXPECT_EQ(serial::CurrentSystemRoots().sys, "/sys");
    // The roots are global to the process. While they are set, describePort without roots and a
    // newly made ExplainSources both use the fake tree.
    serial::SetSystemRoots(sys.roots());
    EXPECT_EQ(serial::describePort(sys.dev("ttyUSB0")), sys.dev("ttyUSB0") + ": FTDI FT232R USB UART, serial A1B2C3");
    EXPECT_EQ(serial::ExplainSources().roots.dev, sys.roots().dev);
    // Empty roots bring back the defaults; without this, later tests in the same process would
    // look into a directory that is deleted with the fixture.
    serial::SetSystemRoots({});
    EXPECT_EQ(serial::CurrentSystemRoots().dev, "/dev");
}

} // namespace
