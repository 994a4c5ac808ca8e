/*
 * Turns the error number of a failed open into a kind for reports or a text for a technician. Both
 * paths first look the device path up in the system, then let the error number choose the case; a
 * port node without hardware overrides that choice. The text path carries its inputs in one
 * Context through the cause helpers and ends with the list of ports present. Everything is read at
 * the time of the call, after the open has failed, so a device or process may have come or gone
 * since; lookups that fail lead to a shorter or more general answer.
 */
#include "serial/open_failure_linux.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "serial/port_table.h"

namespace serial {
namespace {

namespace fs = std::filesystem;

std::string errnoName(int err)
{
    switch (err) {
    case ENOENT: return "ENOENT";
    case EACCES: return "EACCES";
    case EPERM: return "EPERM";
    case EBUSY: return "EBUSY";
    case EAGAIN: return "EAGAIN";
    case ENXIO: return "ENXIO";
    case ENODEV: return "ENODEV";
    case EIO: return "EIO";
    case ENOTTY: return "ENOTTY";
    case EINVAL: return "EINVAL";
    case ENOMEM: return "ENOMEM";
    default: return "errno " + std::to_string(err);
    }
}

// Gives the system's wording followed by the symbolic name, as in "No such file or directory
// (ENOENT)" for ENOENT.
std::string errorText(int err)
{
    char buffer[256];
    const char* text = ::strerror_r(err, buffer, sizeof buffer); // GNU: returns the text
    return std::string(text ? text : "unknown error") + " (" + errnoName(err) + ")";
}

std::string userName(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // The entry's strings point into buffer, so the name must be copied into the returned string
    // before buffer goes. An id without an entry is shown as its number.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

// Empty when the group has no entry or the lookup fails; noPermission then writes "number" and the
// id instead.
std::string databaseGroupName(gid_t gid)
{
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(65536);
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return {};
}

// Collects two views of the same user: login holds the groups this process really runs with,
// database those the group database grants now. noPermission compares them to tell a missing
// membership from one that needs a new login.
UserGroups processUserGroups()
{
    UserGroups groups;
    const uid_t uid = ::geteuid();
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    const bool known = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found;
    groups.user = known ? found->pw_name : std::to_string(uid);

    // A size of 0 asks for the count alone; the second call fills the list. Should that one fail,
    // the list is emptied rather than left with zeros, which would read as group 0.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        groups.login.resize(static_cast<size_t>(count));
        const int got = ::getgroups(count, groups.login.data());
        groups.login.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    // getgroups need not include the effective group, so it is added here. A duplicate does no
    // harm, as the list is only searched.
    groups.login.push_back(::getegid());

    if (known) {
        // The group database as it is now: a group added since this login began is here, not in login.
        int n = 64;
        std::vector<gid_t> list(static_cast<size_t>(n));
        // With too little room getgrouplist returns -1 and puts the needed count in n. A user in
        // 70 groups fails with 64 slots, gets n = 70, and the second call fits. The resize below
        // then trims the list to the entries filled, so that unused zeros do not pass for group 0.
        if (::getgrouplist(found->pw_name, found->pw_gid, list.data(), &n) < 0 && n > 0) {
            list.resize(static_cast<size_t>(n));
            ::getgrouplist(found->pw_name, found->pw_gid, list.data(), &n);
        }
        list.resize(static_cast<size_t>(std::max(n, 0)));
        groups.database = std::move(list);
    }
    return groups;
}

// Writes type and permissions in the style of ls -l: a character device with mode 0660 gives
// "crw-rw----". Types other than character device, folder and block device show '-'.
std::string modeText(const struct stat& st)
{
    std::string text;
    text += S_ISCHR(st.st_mode) ? 'c' : S_ISDIR(st.st_mode) ? 'd' : S_ISBLK(st.st_mode) ? 'b' : '-';
    const mode_t bits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    const char marks[] = {'r', 'w', 'x', 'r', 'w', 'x', 'r', 'w', 'x'};
    for (size_t i = 0; i < std::size(bits); ++i)
        text += (st.st_mode & bits[i]) ? marks[i] : '-';
    return text;
}

bool contains(const std::vector<gid_t>& list, gid_t gid)
{
    return std::find(list.begin(), list.end(), gid) != list.end();
}

// A process's folder in /proc.
bool isProcessFolder(const std::string& name)
{
    // Nine digits at most keep the number within int (999999999 is below 2147483647), which
    // findHolders relies on when it passes the name to std::stoi.
    return !name.empty() && name.size() <= 9 &&
           std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Whether a process with this command is visible in /proc.
bool running(const std::string& command, const std::string& procRoot)
{
    std::error_code ec;
    // The error_code forms end the loop on a failure instead of throwing, so an unreadable /proc
    // counts as "not running".
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isProcessFolder(it->path().filename().string()))
            continue;
        // The process may end between the listing and this read; it is then passed over. The
        // kernel cuts comm to 15 characters, so a longer command would never match here.
        std::ifstream comm(it->path() / "comm");
        std::string name;
        if (comm && std::getline(comm, name) && name == command)
            return true;
    }
    return false;
}

// Builds the bracketed suffix of a port's line from whichever parts are known: ids 0x0403 and
// 0x6001 with driver ftdi_sio give " (0403:6001, ftdi_sio)", a port that is not USB gives the
// driver alone, and nothing known gives an empty string.
std::string idsText(const SerialPortInfo& info)
{
    std::string text;
    if (info.usb) {
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04x:%04x", info.vendorId, info.productId);
        text = ids;
    }
    if (!info.driver.empty())
        text += (text.empty() ? "" : ", ") + info.driver;
    return text.empty() ? std::string() : " (" + text + ")";
}

// What the cause helpers share for one explanation. The first two members are references, so a
// Context must not outlive the call to explainOpenFailure that built it.
struct Context {
    const OpenFailure& failure;
    const ExplainSources& sources;
    PortLookup port;
    std::string com;
    // The node to look for among open files: where the path leads, or the path itself.
    std::string node() const { return port.node.empty() ? failure.path : port.node; }
};

std::string noSuchDevice(const Context& c)
{
    const std::string& path = c.failure.path;
    std::string text;
    std::error_code ec;
    // exists() follows links, so a link whose target is gone counts as not existing. With an error
    // code it returns false on a failure rather than throwing.
    if (fs::exists(path, ec))
        text = "Cause: no such device: " + path +
               " exists, but no device answers behind it (an adapter that was pulled, or a port its driver does not "
               "have).\n";
    else
        text = "Cause: no such device: " + path + " does not exist.\n";
    // Built from the configured dev root, so it also matches under another root. The closing slash
    // limits the match to names inside the folder.
    const std::string byIdFolder = (fs::path(c.sources.roots.dev) / "serial" / "by-id").string() + "/";
    const std::string& name = c.port.info.name;
    // Tested before the node name, so that a path already in the by-id folder is not advised to
    // change to a by-id name.
    if (path.starts_with(byIdFolder))
        text += "No adapter of this name is plugged in: a /dev/serial/by-id/ name stays with its adapter. Plug it in, "
                "or use one of the lines below.\n";
    else if (name.starts_with("ttyUSB") || name.starts_with("ttyACM"))
        text += "A USB adapter's /dev/ttyUSBn or /dev/ttyACMn name comes when it is plugged in, and in plugging "
                "order; its /dev/serial/by-id/ name (below) stays with it.\n";
    if (running("brltty", c.sources.roots.proc))
        text += "brltty runs on this machine: on some distributions it claims CH340 and CP210x adapters as braille "
                "displays, and their node vanishes again within a second of plugging. Remove brltty (or its udev "
                "rules) where no braille display is used.\n";
    return text;
}

// Works from the node's mode and group to the one step that would help the user. The order of the
// tests matters: first whether the group has access at all, then whether this login has the group,
// then whether the database grants it.
std::string noPermission(const Context& c)
{
    const std::string& path = c.failure.path;
    struct stat st {};
    // stat follows links, so the mode and owner are those of the device itself. It can fail too,
    // for instance when a folder on the way may not be searched, and then there is nothing more to
    // tell.
    if (::stat(path.c_str(), &st) != 0)
        return "Cause: no permission to open " + path + ".\n";
    const std::string name =
        c.sources.groupName ? c.sources.groupName(st.st_gid) : databaseGroupName(st.st_gid);
    const std::string group = name.empty() ? "number " + std::to_string(st.st_gid) : name;
    std::string text = "Cause: no permission: " + c.node() + " is " + modeText(st) + ", owner " + userName(st.st_uid) +
                       ", group " + group + ".\n";
    // Both bits are required: 0660 goes on, while 0640 stops here, since joining the group would
    // not bring write access.
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        text += "Its group may not read and write it, so only its owner may open it.\n";
        return text;
    }
    const UserGroups user = c.sources.userGroups ? c.sources.userGroups() : processUserGroups();
    const std::string you = "You (" + user.user + ")";
    // Take a node of group 20. With 20 in login, the group is not the obstacle. With login {1000}
    // and database {1000, 20}, a new login is enough. With 20 in neither, the user must be added
    // first.
    if (contains(user.login, st.st_gid))
        text += you + " are in the group " + group +
                " and this login has it, yet the open was refused: an access control list or a security module "
                "(AppArmor, SELinux) may keep you out.\n";
    else if (contains(user.database, st.st_gid))
        text += you + " are in the group " + group +
                ", but this login began before you were added: a new group counts only from a new login. Log out "
                "and in again (`id` shows the groups this login has).\n";
    else
        text += you + " are not in the group " + group + ". Add yourself with `sudo usermod -aG " + group + " " +
                user.user + "`, then log out and in again: a new group counts only from a new login.\n";
    return text;
}

// Empty for a port that is not USB, as the rule matches on USB ids; heldByAnother then leaves out
// the whole sentence about udev.
std::string ignoreRule(const SerialPortInfo& info)
{
    if (!info.usb)
        return {};
    char rule[160];
    std::snprintf(rule, sizeof rule,
                  "ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"",
                  info.vendorId, info.productId);
    return rule;
}

std::string heldByAnother(const Context& c)
{
    // Searches for the resolved node rather than the configured path, because the links in /proc
    // name the file that was really opened.
    const std::vector<DeviceHolder> holders = findHolders(c.node(), c.sources.roots.proc);
    const std::string modemManagerNote =
        "ModemManager probes serial adapters for modems when they are plugged in, and holds them meanwhile: wait a "
        "few seconds and try again.";
    const std::string rule = ignoreRule(c.port.info);
    const std::string keepAway =
        rule.empty() ? std::string()
                     : " To keep it away from this adapter for good, a udev rule in /etc/udev/rules.d/ (then `sudo "
                       "udevadm control --reload` and plug the adapter in again):\n  " +
                           rule;
    std::string text;
    // Finding no holder does not contradict the error: the fd folders of other users' processes
    // cannot be listed without privileges. Their comm files usually can be read, so ModemManager
    // may still be found by name.
    if (holders.empty()) {
        text = "Cause: another process holds it (the tool opens a port exclusively), but /proc shows none that you "
               "may see: processes of other users are hidden without privileges. `sudo fuser -v " +
               c.failure.path + "` names it.\n";
        if (running("ModemManager", c.sources.roots.proc))
            text += "ModemManager runs on this machine. " + modemManagerNote + keepAway + "\n";
        return text;
    }
    text = "Cause: another process holds it:";
    // Joins the holders with commas, as in "pid 812 (ModemManager), pid 4021 (screen)".
    for (size_t i = 0; i < holders.size(); ++i)
        text += std::string(i ? "," : "") + " pid " + std::to_string(holders[i].pid) + " (" + holders[i].command + ")";
    text += ".\n";
    bool modemManager = false;
    bool self = false;
    // Both flags can be set in one pass, since several processes may hold the node; each then adds
    // its own advice. The general advice to close the program is given when neither applies.
    for (const DeviceHolder& h : holders) {
        modemManager |= h.command == "ModemManager";
        self |= h.pid == ::getpid();
    }
    if (modemManager)
        text += modemManagerNote + keepAway + "\n";
    if (self)
        text += "Pid " + std::to_string(::getpid()) + " is this program: another port object of it has the port open.\n";
    if (!modemManager && !self)
        text += "Close that program (a serial terminal such as screen or minicom) and try again.\n";
    return text;
}

std::string cause(const Context& c)
{
    const int err = c.failure.error;
    // Comes before the error number, whatever that is, 0 included: without hardware, advice on
    // permissions or other processes would mislead.
    if (c.port.presence == PortPresence::NoHardware)
        return "Cause: " + c.failure.path +
               " is a built-in serial port node with no serial hardware behind it (its UART type is unknown): this "
               "machine has no such port. Choose the port the display is plugged into, or point " +
               c.com + " at an adapter in the [Ports] section.\n";
    switch (err) {
    // No system error to explain here: the open itself worked, so the port object's own message is
    // passed on.
    case 0:
        return "Cause: the device opened, but setting it up failed: " + c.failure.message + "\n";
    case ENOENT:
    case ENODEV:
    case ENXIO: return noSuchDevice(c);
    case EACCES:
    case EPERM: return noPermission(c);
    case EBUSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled where the two values differ; where they are equal, a second case label with the
    // same value would not build.
    case EWOULDBLOCK:
#endif
        return heldByAnother(c);
    case ENOTTY: return "Cause: " + c.failure.path + " is not a terminal device, so it is no serial port.\n";
    case EIO:
        return "Cause: the device answered with an input/output error (an adapter being pulled, or a port without "
               "hardware).\n";
    default: return "Cause: " + errorText(err) + ".\n";
    }
}

std::string adapterList(const Context& c)
{
    // Lists what is present now, whatever the cause was, so the reader can copy a line for another
    // port even when the configured one is gone.
    const auto ports = discoverSerialPorts(c.sources.roots.sys, c.sources.roots.dev);
    if (ports.empty())
        return "No serial adapters are present (sysfs shows no serial port with hardware). Plug the adapter in; `ls "
               "-l /dev/serial/by-id/` lists those that are. Then add the line " +
               c.com + "=/dev/serial/by-id/NAME (the adapter's) to " + PortTable::portsSectionText() + ".\n";
    std::string text = "Serial ports present, each with the line that points " + c.com + " at it, to add to " +
                       PortTable::portsSectionText() + ":\n";
    for (const SerialPortInfo& info : ports) {
        text += "  " + info.node + ": " + describeHardware(info) + idsText(info);
        // The check for an empty node keeps a failed lookup from marking any port as the
        // configured one.
        if (!c.port.node.empty() && info.node == c.port.info.node)
            text += ", the device " + c.com + " stands for";
        // The by-id name is preferred because it stays with the adapter, while a node name can
        // change with the plugging order. The node serves for ports without one.
        text += "\n    " + c.com + "=" + (info.byId.empty() ? info.node : info.byId) + "\n";
    }
    return text;
}

} // namespace

// Scans the open files of each process the way fuser does and returns one entry per process,
// sorted by pid. The result covers what this user may see, so an empty list does not prove that
// the node is free.
std::vector<DeviceHolder> findHolders(const std::string& node, const std::string& procRoot)
{
    std::vector<DeviceHolder> holders;
    if (node.empty())
        return holders;
    std::error_code ec;
    // A by-id path is a link, whereas the links in /proc carry the final name such as
    // /dev/ttyUSB0, so both spellings are compared below. The weak form also accepts a path that
    // no longer exists.
    const fs::path canonicalNode = fs::weakly_canonical(node, ec);
    const std::string alternative = ec ? node : canonicalNode.string();
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (!isProcessFolder(pid))
            continue;
        // Kept apart from ec: a process whose fd folder cannot be read is skipped, while an error
        // in ec would end the whole scan.
        std::error_code fdError;
        for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(fd->path(), linkError).string();
            // A descriptor closed since the listing gives a link error and is passed over.
            if (linkError || (target != node && target != alternative))
                continue;
            DeviceHolder holder;
            holder.pid = std::stoi(pid);
            std::ifstream comm(it->path() / "comm");
            // The process may have ended by now; it is still reported, with "?" as its command.
            if (!comm || !std::getline(comm, holder.command))
                holder.command = "?";
            holders.push_back(std::move(holder));
            // One match is enough: a process with several descriptors on the node appears once.
            break;
        }
    }
    // The order of a directory listing is unspecified. Sorting makes the text repeatable and gives
    // classifyOpenFailure the lowest pid as its single holder.
    std::sort(holders.begin(), holders.end(), [](const DeviceHolder& a, const DeviceHolder& b) { return a.pid < b.pid; });
    return holders;
}

// Starts from "other" and narrows it by error number. It uses default sources, and an empty path
// skips the lookup.
OpenFailureKind classifyOpenFailure(const OpenFailure& failure)
{
    OpenFailureKind k{"other", failure.error, 0, {}};
    const ExplainSources sources;
    const PortLookup port = failure.path.empty() ? PortLookup{} : lookUpPort(failure.path, sources.roots);
    switch (failure.error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: k.kind = "missing"; break;
    case EACCES:
    case EPERM: k.kind = "permission"; break;
    case EBUSY:
    case EAGAIN: {
        k.kind = "busy";
        // When no holder is visible the kind stays "busy", with pid 0 and an empty command.
        const auto holders = findHolders(port.node.empty() ? failure.path : port.node, sources.roots.proc);
        if (!holders.empty()) {
            k.holderPid = holders.front().pid;
            k.holderCommand = holders.front().command;
        }
        break;
    }
    case ENOTTY: k.kind = "not a serial port"; break;
    // The device opened and its setup failed. The lookup decides whether that is because it is no
    // serial port; otherwise the kind stays "other".
    case 0:
        if (port.presence == PortPresence::NotSerial)
            k.kind = "not a serial port";
        break;
    default: break;
    }
    // Placed after the switch so that it overrides the kind chosen there: EIO from a node without
    // hardware becomes "missing" instead of "other".
    if (failure.path.empty() || port.presence == PortPresence::NoHardware)
        k.kind = "missing";
    return k;
}

std::string explainOpenFailure(const OpenFailure& failure)
{
    return explainOpenFailure(failure, ExplainSources{});
}

std::string explainOpenFailure(const OpenFailure& failure, const ExplainSources& sources)
{
    const std::string com = "COM" + std::to_string(failure.portNo);
    // Without a path there is nothing to look up, so neither a cause nor the port list follows.
    if (failure.path.empty())
        return com + " is no port: the list offers COM 1 to COM 9, and typed text that is no item chooses none.\n";
    // The lookup is done once here and shared, so the cause and the list speak of the same result.
    Context c{failure, sources, lookUpPort(failure.path, sources.roots), com};
    std::string text = com + " stands for " + describePort(failure.path, sources.roots) + ".\n";
    // Left out for 0, where the open succeeded and cause() reports the failed setup instead.
    if (failure.error != 0)
        text += "Opening it failed: " + errorText(failure.error) + ".\n";
    text += cause(c);
    text += "\n" + adapterList(c);
    return text;
}

} // namespace serial
