#pragma once
// A machine's serial devices as sysfs, /dev (with /dev/serial/by-id) and /proc
// show them, laid out in a temporary directory: USB serial converters, CDC ACM
// devices, UARTs of the serial core, virtual consoles, and processes with files
// open. Shared by the serial and the window tests.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/port_discovery_linux.h"

namespace serialtest {

namespace fs = std::filesystem;

class FakeSystem {
public:
    FakeSystem()
    {
        std::string pattern = (fs::temp_directory_path() / "vqr-sysfs-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary directory");
        root_ = fs::canonical(pattern);
        roots_ = {(root_ / "sys").string(), (root_ / "dev").string(), (root_ / "proc").string()};
        for (const char* dir : {"sys/class/tty", "dev/serial/by-id", "proc"})
            fs::create_directories(root_ / dir);
    }
    ~FakeSystem()
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    const serial::SystemRoots& roots() const { return roots_; }
    std::string dev(const std::string& name) const { return (root_ / "dev" / name).string(); }
    std::string byId(const std::string& name) const { return (root_ / "dev/serial/by-id" / name).string(); }

    struct Usb {
        std::string port;      // "1-2"
        std::string vendor;    // "0403"
        std::string product;   // "6001"
        std::string manufacturerString, productString, serialString; // empty: the device has none
    };

    // A USB serial converter (ftdi_sio, cp210x, ch341 ...): the tty hangs off the
    // usb-serial port device under the interface.
    void addUsbSerial(const std::string& tty, const Usb& usb, const std::string& driver, const std::string& byIdName)
    {
        const fs::path iface = usbDevice(usb) / (usb.port + ":1.0");
        fs::create_directories(iface);
        write(iface / "bInterfaceNumber", "00");
        link(iface / "driver", root_ / "sys/bus/usb/drivers" / driver);
        const fs::path port = iface / tty;
        fs::create_directories(port);
        link(port / "driver", root_ / "sys/bus/usb-serial/drivers" / driver);
        addTty(tty, port, 188, byIdName);
    }

    // A CDC ACM device: the tty hangs off the interface itself.
    void addAcm(const std::string& tty, const Usb& usb, const std::string& byIdName)
    {
        const fs::path iface = usbDevice(usb) / (usb.port + ":1.0");
        fs::create_directories(iface);
        write(iface / "bInterfaceNumber", "00");
        link(iface / "driver", root_ / "sys/bus/usb/drivers/cdc_acm");
        addTty(tty, iface, 166, byIdName);
    }

    // A UART of the serial core; type as its sysfs attribute reads ("4" is a 16550A,
    // "0" none). With portDevice the tty hangs off the core's controller and port
    // devices under the UART's own device, as since Linux 6.5.
    void addUart(const std::string& tty, const std::string& deviceName, const std::string& driver,
                 const std::string& type, bool portDevice = false)
    {
        fs::path device = root_ / "sys/devices" / deviceName;
        fs::create_directories(device);
        link(device / "driver", root_ / "sys/bus/platform/drivers" / driver);
        if (portDevice) {
            device /= fs::path(deviceName).filename().string() + ":0";
            fs::create_directories(device);
            link(device / "driver", root_ / "sys/bus/serial-base/drivers/ctrl");
            device /= device.filename().string() + ".0";
            fs::create_directories(device);
            link(device / "driver", root_ / "sys/bus/serial-base/drivers/port");
        }
        const fs::path classDir = addTty(tty, device, 4, {});
        write(classDir / "type", type + "\n");
    }

    // A tty without a device behind it (virtual consoles, the console).
    void addVirtualTty(const std::string& tty)
    {
        const fs::path dir = root_ / "sys/devices/virtual/tty" / tty;
        fs::create_directories(dir);
        write(dir / "uevent", "MAJOR=4\nMINOR=0\nDEVNAME=" + tty + "\n");
        link(root_ / "sys/class/tty" / tty, dir);
        write(root_ / "dev" / tty, "");
    }

    // A process in /proc with the given files open.
    void addProcess(int pid, const std::string& command, const std::vector<std::string>& openFiles)
    {
        const fs::path dir = root_ / "proc" / std::to_string(pid);
        fs::create_directories(dir / "fd");
        write(dir / "comm", command + "\n");
        int fd = 3;
        for (const std::string& file : openFiles)
            fs::create_symlink(file, dir / "fd" / std::to_string(fd++));
    }

    void removeNode(const std::string& tty) const { fs::remove(root_ / "dev" / tty); }

private:
    fs::path usbDevice(const Usb& usb)
    {
        const fs::path dir = root_ / "sys/devices/pci0000:00/0000:00:14.0/usb1" / usb.port;
        fs::create_directories(dir);
        write(dir / "idVendor", usb.vendor + "\n");
        write(dir / "idProduct", usb.product + "\n");
        if (!usb.manufacturerString.empty())
            write(dir / "manufacturer", usb.manufacturerString + "\n");
        if (!usb.productString.empty())
            write(dir / "product", usb.productString + "\n");
        if (!usb.serialString.empty())
            write(dir / "serial", usb.serialString + "\n");
        return dir;
    }

    fs::path addTty(const std::string& tty, const fs::path& device, int major, const std::string& byIdName)
    {
        const fs::path dir = device / "tty" / tty;
        fs::create_directories(dir);
        write(dir / "dev", std::to_string(major) + ":0\n");
        write(dir / "uevent", "MAJOR=" + std::to_string(major) + "\nMINOR=0\nDEVNAME=" + tty + "\n");
        link(dir / "device", device);
        link(root_ / "sys/class/tty" / tty, dir);
        write(root_ / "dev" / tty, "");
        if (!byIdName.empty())
            link(root_ / "dev/serial/by-id" / byIdName, root_ / "dev" / tty);
        return dir;
    }

    // Relative links, as sysfs and udev make them; a driver's folder is made on the way.
    static void link(const fs::path& at, const fs::path& target)
    {
        if (target.parent_path().filename() == "drivers")
            fs::create_directories(target);
        fs::create_directories(at.parent_path());
        if (!fs::is_symlink(at)) // ports of one device share its links
            fs::create_symlink(fs::relative(target, at.parent_path()), at);
    }
    static void write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    fs::path root_;
    serial::SystemRoots roots_;
};

} // namespace serialtest
