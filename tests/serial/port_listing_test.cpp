// The ports Windows knows, put together from the registry's port names and
// SetupAPI's devices: plain text handling, so it runs on every platform.
#include <gtest/gtest.h>

#include "serial/port_listing.h"

namespace {

// Hex digits are read in either case. A last part with an '&' in it gives no serial number, while
// the FTDIBUS form carries one as the third field between '+' signs. One bad digit, as in
// VID_04G3, makes usb false and leaves both ids 0, although the product id could be read.
TEST(PortListing, InstanceIdsGiveTheUsbIdsAndARealSerialNumberOnly)
{
    struct Case {
        const char* id;
        bool usb;
        uint16_t vendor, product;
        const char* serial;
    } cases[] = {
        {"USB\\VID_0403&PID_6001\\A1B2C3", true, 0x0403, 0x6001, "A1B2C3"},
        {"usb\\vid_067b&pid_2303\\5&1A2B3C4D&0&2", true, 0x067b, 0x2303, ""}, // made up by Windows
        {"USB\\VID_1A86&PID_7523&MI_00\\6&2C3A1F&0&0000", true, 0x1a86, 0x7523, ""},
        {"FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000", true, 0x0403, 0x6001, "A1B2C3A"},
        {"ACPI\\PNP0501\\1", false, 0, 0, ""},
        {"USB\\VID_04G3&PID_6001\\X", false, 0, 0, ""},
        {"", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const serial::InstanceIds ids = serial::parseInstanceId(c.id);
        EXPECT_EQ(ids.usb, c.usb) << c.id;
        EXPECT_EQ(ids.vendorId, c.vendor) << c.id;
        EXPECT_EQ(ids.productId, c.product) << c.id;
        EXPECT_EQ(ids.serialNumber, c.serial) << c.id;
    }
}

TEST(PortListing, EveryRegistryPortIsListedInNumberOrderWithWhatSetupApiAdds)
{
    // Sorted as text, COM12 would come before COM4; sorted by number the result is COM1, COM4,
    // COM7, COM12.
    const std::vector<std::string> serialComm = {"COM12", "COM1", "COM4"};
    const std::vector<serial::SetupApiPort> devices = {
        {"COM4", "USB Serial Port (COM4)", "FTDI", "FTDIBUS", "FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000"},
        {"COM7", "Standard Modem (COM7)", "(Standard modem types)", "Modem", "ROOT\\MODEM\\0000"},
    };
    const auto ports = serial::mergePorts(serialComm, devices);
    // Three registry names and two devices make four ports, because COM4 is in both lists and must
    // become one entry.
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0].name, "COM1");
    EXPECT_EQ(ports[0].node, "\\\\.\\COM1");
    EXPECT_TRUE(ports[0].friendlyName.empty()); // only the registry knows it
    EXPECT_EQ(serial::describeHardware(ports[0]), "serial port");
    EXPECT_EQ(ports[1].name, "COM4");
    EXPECT_EQ(serial::describeHardware(ports[1]), "USB Serial Port (COM4), USB 0403:6001, serial A1B2C3A");
    EXPECT_EQ(ports[1].driver, "FTDIBUS");
    EXPECT_EQ(ports[2].name, "COM7"); // only SetupAPI knows it
    EXPECT_EQ(ports[3].name, "COM12");
}

TEST(PortListing, ADeviceNameIsFoundByItsPortNameInAnySpelling)
{
    const auto ports = serial::mergePorts({"COM3", "COM12"}, {});
    // Each spelling must lead to the same node, so the lower-case name comes back in capitals and
    // the device path does not get its start twice.
    for (const char* name : {"COM12", "com12", "\\\\.\\COM12"}) {
        const serial::PortLookup found = serial::findPort(name, ports);
        EXPECT_EQ(found.presence, serial::PortPresence::Present) << name;
        EXPECT_EQ(found.node, "\\\\.\\COM12") << name;
    }
    const serial::PortLookup missing = serial::findPort("\\\\.\\COM7", ports);
    EXPECT_EQ(missing.presence, serial::PortPresence::Missing);
    // For a missing port the info still holds the bare name, without the start of the device path,
    // while the description below repeats the name as the caller wrote it.
    EXPECT_EQ(missing.info.name, "COM7");
    EXPECT_EQ(serial::describePort("\\\\.\\COM7", missing), "\\\\.\\COM7: no such device");
}

} // namespace
