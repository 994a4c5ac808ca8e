// The port list's hints: what the system tells of the device each COM port
// stands for.
#include <string>
#include <vector>

#include "serial/port_discovery.h"
#include "serial/port_table.h"
#include "window/form_logic.h"

namespace window {

std::vector<std::string> PortItemHints()
{
    std::vector<std::string> hints;
    for (size_t i = 0; i < ControlOf(Id::ComboBox3).items.size(); ++i) {
        const int portNo = serial::PortTable::FirstPort + static_cast<int>(i);
        hints.push_back(serial::PortTable::hasVirtualLine(portNo)
                            ? "COM" + std::to_string(portNo) + ": in-process virtual line"
                            : serial::describePort(serial::PortTable::devicePath(portNo)));
    }
    return hints;
}

} // namespace window
