// The port list's hints: what the system tells of the device each COM port
// stands for.
#include <string>
#include <vector>

#include "operations/lists.h"
#include "serial/port_discovery.h"
#include "serial/port_table.h"
#include "window/form_logic.h"

namespace window {

std::string PortItemHint(int index)
{
    const auto item = operations::ItemInRange(index, ControlOf(Id::ComboBox3).items.size());
    if (!item)
        return {};
    const int portNo = serial::PortTable::FirstPort + *item;
    return serial::PortTable::hasVirtualLine(portNo) ? "COM" + std::to_string(portNo) + ": in-process virtual line"
                                                     : serial::describePort(serial::PortTable::devicePath(portNo));
}

std::vector<std::string> PortItemHints()
{
    std::vector<std::string> hints;
    for (size_t i = 0; i < ControlOf(Id::ComboBox3).items.size(); ++i)
        hints.push_back(PortItemHint(static_cast<int>(i)));
    return hints;
}

} // namespace window
