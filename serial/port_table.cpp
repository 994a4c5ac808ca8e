/*
 * Resolves a COM number to an open device through one process-wide table guarded by a single
 * mutex. Opening tries an in-process virtual line first, then a configured device path, then the
 * platform's default path. The setters only change the table, so an override takes effect at the
 * next open. The mutex is not recursive: a function here must release it before calling another
 * that locks.
 */
#include "serial/port_table.h"

#include <map>
#include <mutex>

#include "serial/port_device.h"
#include "serial/port_platform.h"
#include "serial/virtual_line.h"

namespace serial {
namespace {

struct Table {
    std::mutex mutex;
    std::map<int, std::string> paths;
    std::map<int, std::shared_ptr<VirtualLine>> lines;
    std::string settingsFile;
};

Table& table()
{
    static Table instance;
    return instance;
}

bool inRange(int portNo)
{
    return portNo >= PortTable::FirstPort && portNo <= port_platform::lastNamedPort();
}

} // namespace

void PortTable::setDevicePath(int portNo, const std::string& path)
{
    // The bound is LastPort, not inRange(): where the platform names 256 ports, COM10 can have a
    // virtual line but no path override.
    if (portNo < FirstPort || portNo > LastPort)
        return;
    std::lock_guard lock(table().mutex);
    if (path.empty())
        table().paths.erase(portNo);
    else
        table().paths[portNo] = path;
}

void PortTable::setVirtualLine(int portNo, std::shared_ptr<VirtualLine> line)
{
    if (!inRange(portNo))
        return;
    std::lock_guard lock(table().mutex);
    if (line)
        table().lines[portNo] = std::move(line);
    else
        table().lines.erase(portNo);
}

void PortTable::reset()
{
    std::lock_guard lock(table().mutex);
    table().paths.clear();
    table().lines.clear();
    table().settingsFile.clear();
}

int PortTable::lastNamedPort()
{
    return port_platform::lastNamedPort();
}

void PortTable::setSettingsFile(const std::string& path)
{
    std::lock_guard lock(table().mutex);
    table().settingsFile = path;
}

std::string PortTable::settingsFile()
{
    std::lock_guard lock(table().mutex);
    return table().settingsFile;
}

std::string PortTable::portsSectionText()
{
    const std::string file = settingsFile();
    return file.empty() ? std::string("the settings file's [Ports] section") : "[Ports] in the settings file " + file;
}

std::string PortTable::devicePath(int portNo)
{
    if (!inRange(portNo))
        return {};
    std::lock_guard lock(table().mutex);
    auto it = table().paths.find(portNo);
    if (it != table().paths.end())
        return it->second;
    return port_platform::defaultDevicePath(portNo);
}

bool PortTable::usableDevicePath(const std::string& path)
{
    return port_platform::usableDevicePath(path);
}

bool PortTable::hasVirtualLine(int portNo)
{
    std::lock_guard lock(table().mutex);
    // An out-of-range number needs no check, since setVirtualLine() never stores one.
    return table().lines.count(portNo) != 0;
}

std::shared_ptr<PortDevice> PortTable::open(int portNo, Failure* failure)
{
    auto fail = [failure](std::string path, int error) {
        if (failure)
            *failure = {std::move(path), error};
        return nullptr;
    };
    if (!inRange(portNo))
        return fail({}, port_platform::noSuchPortError());
    // This copy keeps the line alive if another thread removes it after the lock is released. The
    // block ends before devicePath(), which locks the same mutex.
    std::shared_ptr<VirtualLine> line;
    {
        std::lock_guard lock(table().mutex);
        auto it = table().lines.find(portNo);
        if (it != table().lines.end())
            line = it->second;
    }
    if (line) {
        // A virtual line that yields no port ends the attempt: the device path is not tried, and
        // the failure carries text such as "virtual line COM3".
        auto port = line->openPort();
        return port ? port : fail("virtual line COM" + std::to_string(portNo), port_platform::busyError());
    }
    const std::string path = devicePath(portNo);
    int error = 0;
    auto port = port_platform::openDevice(path, &error);
    return port ? port : fail(path, error);
}

} // namespace serial
