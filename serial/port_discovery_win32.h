#pragma once
// Windows' two sources of its serial ports, each on its own (for `vqr-setup
// ports` and the tests): the registry's HARDWARE\DEVICEMAP\SERIALCOMM names every
// port, and SetupAPI adds the friendly name, maker, service and USB ids where it
// has them. port_discovery.h's functions join them.
#include <string>
#include <vector>

#include "serial/port_discovery.h"
#include "serial/port_listing.h"

namespace serial {

std::vector<std::string> serialCommPortNames();
std::vector<SetupApiPort> setupApiPorts();

} // namespace serial
