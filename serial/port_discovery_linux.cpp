#include "serial/port_discovery_linux.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>

namespace serial {
namespace {

namespace fs = std::filesystem;

std::mutex& rootsMutex()
{
    static std::mutex mutex;
    return mutex;
}

SystemRoots& currentRoots()
{
    static SystemRoots roots;
    return roots;
}

// The first line of a sysfs attribute, without trailing white space; nothing
// when it cannot be read.
std::optional<std::string> readAttribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

bool hasFile(const fs::path& file)
{
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

// A path with its links resolved as far as it exists, so that two spellings of
// one file compare equal (a temporary directory reached through a link, too).
std::string resolved(const fs::path& path)
{
    std::error_code ec;
    fs::path out = fs::weakly_canonical(path, ec);
    return (ec ? path.lexically_normal() : out).string();
}

// Where a link points, as a path (a relative target is taken from the link's folder).
fs::path linkTarget(const fs::path& link)
{
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec)
        return {};
    return target.is_absolute() ? target : (link.parent_path() / target).lexically_normal();
}

uint16_t hexId(const std::optional<std::string>& text)
{
    if (!text)
        return 0;
    unsigned value = 0;
    return std::sscanf(text->c_str(), "%x", &value) == 1 ? static_cast<uint16_t>(value) : 0;
}

// The serial core's port types (include/uapi/linux/serial_core.h) that a PC shows.
std::string uartTypeName(int type)
{
    static const char* const names[] = {"unknown", "8250",     "16450",    "16550", "16550A",
                                        "Cirrus",  "16650",    "16650V2",  "16750", "Startech",
                                        "16C950",  "16654",    "16850",    "RSA",   "NS16550A"};
    if (type >= 0 && type < static_cast<int>(std::size(names)))
        return names[type];
    return "type " + std::to_string(type);
}

// The by-id links, each with the node it points at (resolved).
std::vector<std::pair<std::string, std::string>> byIdLinks(const std::string& devRoot)
{
    std::vector<std::pair<std::string, std::string>> links;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(devRoot) / "serial" / "by-id", ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path target = linkTarget(it->path());
        if (!target.empty())
            links.emplace_back(resolved(target), it->path().string());
    }
    std::sort(links.begin(), links.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    return links;
}

// The driver of the device a tty hangs off. Since Linux 6.5 a UART's tty hangs
// off a port device of the serial core ("serial-base" bus, drivers "port" and
// "ctrl"); the driver that matters is the one of the device above them.
std::string driverOf(const fs::path& device, const std::string& sysRoot)
{
    std::error_code ec;
    const fs::path top = fs::canonical(sysRoot, ec);
    for (fs::path dir = device; !ec && !dir.empty() && dir != top && dir != dir.root_path(); dir = dir.parent_path()) {
        const fs::path driver = linkTarget(dir / "driver");
        if (driver.empty())
            continue;
        if (driver.parent_path().parent_path().filename() != "serial-base")
            return driver.filename().string();
    }
    return {};
}

// What sysfs says of one tty; nothing when it has no device behind it (a virtual
// console, the console, ptmx).
std::optional<SerialPortInfo> ttyInfo(const std::string& sysRoot, const std::string& devRoot, const std::string& name,
                                      const std::vector<std::pair<std::string, std::string>>& links)
{
    const fs::path classDir = fs::path(sysRoot) / "class" / "tty" / name;
    std::error_code ec;
    const fs::path device = fs::canonical(classDir / "device", ec);
    if (ec || !fs::is_directory(device, ec))
        return std::nullopt;

    SerialPortInfo info;
    info.name = name;
    std::string devName = name;
    if (std::ifstream uevent(classDir / "uevent"); uevent) {
        for (std::string line; std::getline(uevent, line);)
            if (line.starts_with("DEVNAME=") && line.size() > 8)
                devName = line.substr(8);
    }
    info.node = (fs::path(devRoot) / devName).string();
    info.driver = driverOf(device, sysRoot);

    // A UART of the serial core shows its type; the 8250 driver keeps a node for
    // each of its ports, and those without a UART are of type 0.
    if (const auto type = readAttribute(classDir / "type")) {
        int value = -1;
        if (*type == "unknown" || (std::sscanf(type->c_str(), "%d", &value) == 1 && value == 0))
            info.hardware = false;
        else if (value > 0)
            info.uartType = uartTypeName(value);
    }

    // USB: the device whose interface (or whose interface's port) this tty is.
    const fs::path top = fs::canonical(sysRoot, ec);
    for (fs::path dir = device; !ec && !dir.empty() && dir != top && dir != dir.root_path(); dir = dir.parent_path()) {
        if (hasFile(dir / "idVendor") && hasFile(dir / "idProduct")) {
            info.usb = true;
            info.vendorId = hexId(readAttribute(dir / "idVendor"));
            info.productId = hexId(readAttribute(dir / "idProduct"));
            info.manufacturer = readAttribute(dir / "manufacturer").value_or("");
            info.product = readAttribute(dir / "product").value_or("");
            info.serialNumber = readAttribute(dir / "serial").value_or("");
            break;
        }
    }

    const std::string node = resolved(info.node);
    for (const auto& [target, link] : links)
        if (target == node) {
            info.byId = link;
            break;
        }
    return info;
}

// Names in order, the number at the end by its value: ttyS2 before ttyS10.
bool nameBefore(const std::string& a, const std::string& b)
{
    auto split = [](const std::string& s) {
        size_t digits = s.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1])))
            --digits;
        const std::string tail = s.substr(digits);
        return std::make_pair(s.substr(0, digits), tail.empty() || tail.size() > 9 ? -1L : std::stol(tail));
    };
    const auto ka = split(a), kb = split(b);
    if (ka != kb)
        return ka < kb;
    return a < b;
}

} // namespace

SystemRoots CurrentSystemRoots()
{
    std::lock_guard lock(rootsMutex());
    return currentRoots();
}

void SetSystemRoots(const SystemRoots& roots)
{
    std::lock_guard lock(rootsMutex());
    currentRoots() = roots;
}

std::vector<SerialPortInfo> discoverSerialPorts(const std::string& sysRoot, const std::string& devRoot)
{
    const auto links = byIdLinks(devRoot);
    std::vector<SerialPortInfo> ports;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(sysRoot) / "class" / "tty", ec), end; !ec && it != end;
         it.increment(ec)) {
        auto info = ttyInfo(sysRoot, devRoot, it->path().filename().string(), links);
        if (info && info->hardware)
            ports.push_back(std::move(*info));
    }
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        return nameBefore(a.name, b.name);
    });
    return ports;
}

PortLookup lookUpPort(const std::string& path, const SystemRoots& roots)
{
    PortLookup out;
    if (path.empty())
        return out;
    const fs::path asked(path);
    std::error_code ec;
    const bool exists = fs::exists(asked, ec);
    fs::path node;
    if (exists)
        node = fs::canonical(asked, ec);
    else if (fs::is_symlink(asked, ec))
        node = linkTarget(asked); // a by-id link whose adapter is gone
    else
        node = asked.lexically_normal();
    if (node.empty())
        return out;
    if (exists)
        out.node = node.string();

    // The tty's name is the node's path below /dev; sysfs spells a '/' in it as '!'.
    std::string name = fs::path(resolved(node)).lexically_relative(resolved(roots.dev)).string();
    if (name.empty() || name.starts_with(".."))
        name = node.filename().string();
    std::string sysName = name;
    std::replace(sysName.begin(), sysName.end(), '/', '!');
    auto info = ttyInfo(roots.sys, roots.dev, sysName, byIdLinks(roots.dev));
    if (!exists)
        out.presence = PortPresence::Missing;
    else if (!info)
        out.presence = PortPresence::NotSerial;
    else
        out.presence = info->hardware ? PortPresence::Present : PortPresence::NoHardware;
    if (info)
        out.info = std::move(*info);
    else
        out.info.name = name;
    return out;
}

std::string describePort(const std::string& path, const SystemRoots& roots)
{
    if (path.empty())
        return {};
    return describePort(path, lookUpPort(path, roots));
}

std::vector<SerialPortInfo> discoverSerialPorts()
{
    const SystemRoots roots = CurrentSystemRoots();
    return discoverSerialPorts(roots.sys, roots.dev);
}

PortLookup lookUpPort(const std::string& device)
{
    return lookUpPort(device, CurrentSystemRoots());
}

std::string describePort(const std::string& device)
{
    return describePort(device, CurrentSystemRoots());
}

} // namespace serial
