#pragma once
// Port names to devices. "COM" + number is looked up here: by default COMn is
// /dev/ttyS(n-1) on Linux and \\.\COMn on Windows; the settings file can point COM1 to COM9 at other devices, and
// tests and the simulator can put an in-process virtual line in place of one.
// Windows names its ports up to COM256 itself; beyond COM9 each is only itself
// (the settings file maps COM1 to COM9). On Linux there is no COM10: a device
// beyond /dev/ttyS8 is reached through the settings file's [Ports].
#include <memory>
#include <string>

namespace serial {

class PortDevice;
class VirtualLine;

class PortTable {
public:
    static constexpr int FirstPort = 1;
    static constexpr int LastPort = 9; // the last the settings file and the window's list name
    // The last COM number this platform names by itself: 256 on Windows, 9 on Linux.
    static int lastNamedPort();

    // Points COMn at a device path; an empty path restores the default.
    static void setDevicePath(int portNo, const std::string& path);
    // Puts a virtual line in place of COMn (nullptr removes it).
    static void setVirtualLine(int portNo, std::shared_ptr<VirtualLine> line);
    // Forgets every change.
    static void reset();
    // The device path COMn stands for; empty for a number outside COM1 to lastNamedPort().
    static std::string devicePath(int portNo);
    // Whether the settings file's [Ports] entry names a device this platform takes:
    // an absolute path on Linux; on Windows "COMn" or a name that starts with "\\".
    static bool usableDevicePath(const std::string& path);
    // Whether a virtual line stands in for COMn.
    static bool hasVirtualLine(int portNo);

    // The settings file [Ports] was last read from, by its full path, for the
    // texts that say where a line goes; empty when none was read.
    static void setSettingsFile(const std::string& path);
    static std::string settingsFile();
    // Where a [Ports] line goes: "[Ports] in the settings file PATH", or "the
    // settings file's [Ports] section" when none was read.
    static std::string portsSectionText();

    // Why open() returned nullptr: the device path tried (empty for a number
    // outside COM1 to COM9) and the system's error number of the step that
    // failed (errno on Linux, the Win32 error on Windows).
    struct Failure {
        std::string path;
        int error = 0;
    };
    // Opens "COM" + portNo exclusively; nullptr when it cannot be opened, with
    // the reason in *failure when one is given.
    static std::shared_ptr<PortDevice> open(int portNo, Failure* failure = nullptr);
};

} // namespace serial
