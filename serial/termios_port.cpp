#include "serial/termios_port.h"

#include "serial/port_device.h"

namespace serial {

std::shared_ptr<PortDevice> openTermiosPort(const std::string&)
{
    return nullptr;
}

} // namespace serial
