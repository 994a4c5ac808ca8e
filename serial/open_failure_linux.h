#pragma once
// Why a port could not be opened on Linux, worked out from the errno of the
// failed open and from what can be read without privileges (sysfs, the device's
// owner and mode, the group database, /proc), as a text for a technician: the
// cause, and the serial adapters present with the [Ports] line that would use each.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "serial/failed_open.h"
#include "serial/port_discovery_linux.h"

namespace serial {

// The groups of the user, for a device that refuses permission.
struct UserGroups {
    std::string user;           // login name
    std::vector<gid_t> login;   // the groups this login has (getgroups and the effective group)
    std::vector<gid_t> database; // the groups the group database gives the user now (primary and supplementary)
};

// Where the explanation looks; tests hand in a fake tree and fake groups.
struct ExplainSources {
    SystemRoots roots = CurrentSystemRoots();
    std::function<UserGroups()> userGroups;        // empty: this process's user (getgroups, getpwuid_r, getgrouplist)
    std::function<std::string(gid_t)> groupName;   // empty: the group database (getgrgid_r); "" for an unknown group
};

// The details text (see failed_open.h) from the given sources; the adapters are
// listed by their /dev/serial/by-id/ path where they have one.
std::string explainOpenFailure(const OpenFailure& failure, const ExplainSources& sources);

// A process that has a device open, from /proc/PID/fd.
struct DeviceHolder {
    int pid = 0;
    std::string command; // /proc/PID/comm
};
// The processes /proc shows holding the node (others' processes may be hidden).
std::vector<DeviceHolder> findHolders(const std::string& node, const std::string& procRoot);

} // namespace serial
